// SPDX-License-Identifier: MIT
// A library opened on first use instead of at program start: the launcher's window comes up
// without the media, archive, signature and stack-walk libraries, which a session may never
// need. Opening is thread-safe and happens once; a library that cannot be opened stays closed
// and says why.
//
//   static LateLibrary sodium({"libsodium.so.23"});
//   auto verify = sodium.function<decltype(&crypto_sign_verify_detached)>("crypto_sign_verify_detached");
#pragma once

#include <mutex>
#include <string>
#include <vector>

/// A member of a table of a late library's functions: `f` with the library's own type.
#define KQ_LATE_FUNCTION(f) decltype(&::f) f = nullptr;
/// Fills a table member from a LateLibrary; `complete` turns false when the function is missing.
#define KQ_LATE_BIND(table, library, complete, f)                                                   \
    (table).f = (library).function<decltype(&::f)>(#f);                                              \
    (complete) = (complete) && (table).f != nullptr;

namespace kq::platform {

class LateLibrary
{
public:
    /// Names tried in order: a file name the system's loader searches for, or a path.
    explicit LateLibrary(std::vector<std::string> names);
    ~LateLibrary();
    LateLibrary(const LateLibrary&) = delete;
    LateLibrary& operator=(const LateLibrary&) = delete;

    /// Opens the library (the first call only); true when it is open.
    bool open();
    /// An exported symbol, or null when the library or the symbol is missing.
    void* symbol(const char* name);
    template <typename F>
    F function(const char* name)
    {
        return reinterpret_cast<F>(symbol(name));
    }
    /// Why the library or the last symbol could not be had; empty when nothing failed.
    std::string error() const;

private:
    std::vector<std::string> m_names;
    std::once_flag m_once;
    void* m_handle = nullptr;
    mutable std::mutex m_errorLock;
    std::string m_error;
};

/// The path of a file beside the running program (its modules ship there).
std::string besideExecutable(const std::string& fileName);

} // namespace kq::platform
