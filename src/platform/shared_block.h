// SPDX-License-Identifier: MIT
// Named shared-memory blocks exchanged with other processes (the game's fight distance). Names
// are given in their Windows form ("Local\Name"); on Linux they become POSIX shared memory
// objects ("/Name") readable and writable by this user only.
#pragma once

#include <cstddef>
#include <string>

namespace kq::platform {

/// The POSIX object name for a Windows-style block name: the "Local\" namespace prefix becomes
/// "/", every other slash or backslash becomes "_".
std::string sharedBlockPosixName(const std::string& windowsName);

/// A mapped view of a named block. Moves, never copies; unmaps and closes on destruction.
class SharedBlock
{
public:
    SharedBlock() = default;
    ~SharedBlock();
    SharedBlock(SharedBlock&& other) noexcept;
    SharedBlock& operator=(SharedBlock&& other) noexcept;
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    /// Opens an existing block read-only; false when it does not exist or is smaller than size.
    bool openReadOnly(const std::string& windowsName, std::size_t size);
    /// Creates (or reuses) a block read/write and sizes it; the creator removes the name again
    /// when the view is closed.
    bool create(const std::string& windowsName, std::size_t size);
    void close();

    bool isOpen() const { return m_data != nullptr; }
    std::size_t size() const { return m_size; }
    /// The mapped bytes; volatile because another process changes them at any time.
    const volatile unsigned char* data() const { return m_data; }
    volatile unsigned char* writableData() { return m_writable ? m_data : nullptr; }

private:
    volatile unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
    bool m_writable = false;
    std::string m_ownedName; ///< set when this view created the name
};

} // namespace kq::platform
