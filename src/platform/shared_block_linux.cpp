// SPDX-License-Identifier: MIT
#include "shared_block.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kq::platform {

// Strips at most one leading "Local\" or "Global\" (the loop stops at the first match), then turns
// every remaining slash or backslash into "_" and prefixes "/". For example, "Local\kq\fight"
// gives "/kq_fight", and a name with neither prefix keeps all of its text.
std::string sharedBlockPosixName(const std::string& windowsName)
{
    std::string rest = windowsName;
    for (const char* prefix : {"Local\\", "Global\\"}) {
        const std::string p(prefix);
        if (rest.compare(0, p.size(), p) == 0) {
            rest = rest.substr(p.size());
            break;
        }
    }
    for (char& c : rest) {
        if (c == '/' || c == '\\')
            c = '_';
    }
    return "/" + rest;
}

SharedBlock::~SharedBlock()
{
    close();
}

SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_writable(std::exchange(other.m_writable, false)), m_ownedName(std::move(other.m_ownedName))
{
    // The moved-from string is cleared explicitly so that only this object still owns the name;
    // otherwise both destructors could call shm_unlink on it.
    other.m_ownedName.clear();
}

SharedBlock& SharedBlock::operator=(SharedBlock&& other) noexcept
{
    if (this != &other) {
        // Releases this object's own mapping, and unlinks its owned name, before taking over the
        // other's, so nothing it held is leaked.
        close();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_writable = std::exchange(other.m_writable, false);
        m_ownedName = std::move(other.m_ownedName);
        other.m_ownedName.clear();
    }
    return *this;
}

bool SharedBlock::openReadOnly(const std::string& windowsName, std::size_t size)
{
    close();
    const std::string name = sharedBlockPosixName(windowsName);
    const int fd = ::shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat info {};
    // Refuses objects shorter than the requested size, so every read through the view stays inside
    // the object; a negative st_size is rejected before the unsigned cast.
    if (::fstat(fd, &info) != 0 || info.st_size < 0 || static_cast<std::size_t>(info.st_size) < size) {
        ::close(fd);
        return false;
    }
    // The descriptor is closed right after mmap on both paths; the mapping stays valid without it.
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED)
        return false;
    m_data = static_cast<volatile unsigned char*>(view);
    m_size = size;
    m_writable = false;
    return true;
}

bool SharedBlock::create(const std::string& windowsName, std::size_t size)
{
    close();
    const std::string name = sharedBlockPosixName(windowsName);
    // Without O_EXCL, an existing object of the same name is opened and reused, and ftruncate then
    // sets it to exactly size bytes, growing or shrinking it.
    const int fd = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        return false;
    }
    void* view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED)
        return false;
    m_data = static_cast<volatile unsigned char*>(view);
    m_size = size;
    m_writable = true;
    // Only the creating view records the name, so only it unlinks in close(); views from
    // openReadOnly never do.
    m_ownedName = name;
    return true;
}

void SharedBlock::close()
{
    if (m_data) {
        ::munmap(const_cast<unsigned char*>(m_data), m_size);
        m_data = nullptr;
        m_size = 0;
    }
    // shm_unlink removes only the name; mappings that other processes already hold stay usable.
    if (!m_ownedName.empty()) {
        ::shm_unlink(m_ownedName.c_str());
        m_ownedName.clear();
    }
    m_writable = false;
}

} // namespace kq::platform
