// SPDX-License-Identifier: MIT
// The resource library's own translation unit; the resources themselves are compiled in by rcc.
namespace kq {
int resourceLibraryAnchor()
{
    return 0;
}
} // namespace kq
