// SPDX-License-Identifier: MIT
// Scripted faults: a real crash by a signal at a chosen point, limited to the first few
// starts in a run folder so that a test can watch the launcher restart the game.
#pragma once

#include "standin_config.h"

namespace standin {

class Faults
{
public:
    explicit Faults(const Config& config);

    /// Crashes when the script names this point ("start", "hold", "command", "command:VERB").
    void at(const QString& point, const QString& verb = QString()) const;
    /// Dies of the scripted signal now.
    [[noreturn]] void crash() const;

private:
    const Config& m_config;
    bool m_armed = false;
};

} // namespace standin
