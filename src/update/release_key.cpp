// SPDX-License-Identifier: MIT
// The release public key of this build, from the build setting KQ_RELEASE_PUBLIC_KEY. It sits
// alone in its own library so that a test launcher can be linked with a key of its own.
#include "patch_signature.h"

#ifndef KQ_RELEASE_PUBLIC_KEY
#define KQ_RELEASE_PUBLIC_KEY ""
#endif

namespace kq {

QByteArray builtInReleasePublicKey()
{
    return QByteArrayLiteral(KQ_RELEASE_PUBLIC_KEY);
}

} // namespace kq
