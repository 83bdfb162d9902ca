// SPDX-License-Identifier: MIT
#include "late_library.h"

#include "platform.h"

#include <dlfcn.h>

namespace kq::platform {

LateLibrary::LateLibrary(std::vector<std::string> names) : m_names(std::move(names)) {}

// Left open: code from it may still run (a callback, a thread) when the program ends.
LateLibrary::~LateLibrary() = default;

bool LateLibrary::open()
{
    std::call_once(m_once, [this] {
        std::string why;
        for (const std::string& name : m_names) {
            // Every symbol is bound now: a missing one fails here, not in the middle of a call.
            if (void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
                m_handle = handle;
                return;
            }
            const char* text = ::dlerror();
            why = text ? text : name + ": cannot be opened";
        }
        const std::lock_guard<std::mutex> lock(m_errorLock);
        m_error = why.empty() ? std::string("no library named") : why;
    });
    return m_handle != nullptr;
}

void* LateLibrary::symbol(const char* name)
{
    if (!open())
        return nullptr;
    void* address = ::dlsym(m_handle, name);
    if (!address) {
        const std::lock_guard<std::mutex> lock(m_errorLock);
        m_error = std::string("symbol ") + name + " is missing";
    }
    return address;
}

std::string LateLibrary::error() const
{
    const std::lock_guard<std::mutex> lock(m_errorLock);
    return m_error;
}

std::string besideExecutable(const std::string& fileName)
{
    const std::string exe = currentExecutablePath();
    const size_t slash = exe.find_last_of('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/" + fileName;
}

} // namespace kq::platform
