# The launcher's side of accounts: the account page's modes, login and logout, the Profile
# page's account changes and where the server's account errors reach the player. GUI-free.
add_library(kq_account STATIC
    net/lobby/account_texts.h
    net/lobby/account_texts.cpp
    net/lobby/account_controller.h
    net/lobby/account_controller.cpp
)
target_link_libraries(kq_account PUBLIC kq_link kq_catalogue PRIVATE kq_warnings)
