# Makes the key pair of the keyed test launcher: the secret for the test's signer, the public
# key compiled into the launcher.
execute_process(COMMAND ${SIGNER} keygen ${DIR}/test_release.key
                OUTPUT_VARIABLE public_key OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT public_key MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "kq-sign-release keygen failed")
endif()
file(WRITE ${DIR}/test_release_key.cpp
"// Generated for the keyed test launcher.\n#include \"update/patch_signature.h\"\n\nnamespace kq {\nQByteArray builtInReleasePublicKey() { return QByteArrayLiteral(\"${public_key}\"); }\n} // namespace kq\n")
