// SPDX-License-Identifier: MIT
// A library opened on first use instead of at program start: the launcher's window comes up
// without the media, archive, signature and stack-walk libraries, which a session may never
// need. Opening is thread-safe and happens once; a library that cannot be opened stays closed
// and says why.
//
// A table of its functions, each with the library's own type:
//
//   #define KQ_SODIUM_FUNCTIONS(X) X(sodium_init) X(crypto_sign_verify_detached)
//   struct SodiumLib { KQ_SODIUM_FUNCTIONS(KQ_LATE_FUNCTION) };
//   KQ_LATE_BINDER(bindSodium, SodiumLib, KQ_SODIUM_FUNCTIONS)
//   static LateTable<SodiumLib> sodium({"libsodium.so.23"}, bindSodium);
//   if (const SodiumLib* na = sodium.get()) na->crypto_sign_verify_detached(...);
#pragma once

#include <mutex>
#include <string>
#include <vector>

/// A member of a table of a late library's functions: `f` with the library's own type.
#define KQ_LATE_FUNCTION(f) decltype(&::f) f = nullptr;
/// Defines `bool name(Table&, LateLibrary&)`, which looks up every function of LIST (an X-macro
/// list) and says whether all were found.
#define KQ_LATE_BINDER(name, Table, LIST)                                                            \
    bool name(Table& table, ::kq::platform::LateLibrary& library)                                    \
    {                                                                                                \
        bool complete = true;                                                                        \
        LIST(KQ_LATE_BIND_ONE)                                                                       \
        return complete;                                                                             \
    }
// Two steps, so that a name that is itself a macro (libunwind's) is looked up as it expands.
#define KQ_LATE_BIND_ONE(f) KQ_LATE_BIND_NAMED(f)
#define KQ_LATE_BIND_NAMED(f)                                                                        \
    table.f = library.function<decltype(&::f)>(#f);                                                  \
    complete = complete && table.f != nullptr;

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

/// A late library with its table of functions, bound on the first get(): null when the library
/// or one of its functions is missing (error() says why).
template <typename Table>
class LateTable
{
public:
    using Binder = bool (*)(Table&, LateLibrary&);
    LateTable(std::vector<std::string> names, Binder bind) : m_library(std::move(names)), m_bind(bind) {}

    const Table* get()
    {
        std::call_once(m_once, [this] { m_complete = m_bind(m_table, m_library); });
        return m_complete ? &m_table : nullptr;
    }
    std::string error() const { return m_library.error(); }

private:
    LateLibrary m_library;
    Binder m_bind;
    std::once_flag m_once;
    Table m_table;
    bool m_complete = false;
};

/// The path of a file beside the running program (its modules ship there).
std::string besideExecutable(const std::string& fileName);

} // namespace kq::platform
