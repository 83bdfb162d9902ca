# Peer connectivity. The STUN/TURN codec (kq_stun) needs Qt Core only, so its parsers can be
# fuzzed alone; the relay client (kq_peer) adds the UDP socket and the timers.
add_library(kq_stun STATIC
    net/peer/stun_codec.h
    net/peer/stun_codec.cpp
)
target_include_directories(kq_stun PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kq_stun PUBLIC Qt6::Core PRIVATE kq_warnings)

# The direct path's datagrams and the NAT diagnosis: plain functions, fuzzed alone.
add_library(kq_pathgram STATIC
    net/peer/path_datagram.h
    net/peer/path_datagram.cpp
    net/peer/nat_diagnosis.h
    net/peer/nat_diagnosis.cpp
)
target_link_libraries(kq_pathgram PUBLIC kq_catalogue Qt6::Network PRIVATE kq_warnings)

add_library(kq_peer STATIC
    net/peer/turn_client.h
    net/peer/turn_client.cpp
    net/peer/match_path.h
    net/peer/match_path.cpp
    net/peer/lobby_probe.h
    net/peer/lobby_probe.cpp
)
target_link_libraries(kq_peer PUBLIC kq_core kq_stun kq_pathgram kq_catalogue Qt6::Network PRIVATE kq_warnings)
