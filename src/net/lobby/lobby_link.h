// SPDX-License-Identifier: MIT
// The launcher's one long-lived connection to the lobby server: address, TLS with the pinned
// certificate, line framing, the greeting, sending and routing of messages, the session errors
// that concern the link, and reconnecting after a loss. The window reads its state and connects
// to its signals. Messages go out as catalogue records (send()); incoming ones reach features
// through the one typed table, incoming(), where the link's own handling comes first.
#pragma once

#include "core/settings_store.h"
#include "net/lobby/dispatcher.h"
#include "net/lobby/greeting.h"
#include "net/lobby/line_framing.h"
#include "net/lobby/link_status.h"
#include "net/lobby/messages.h"
#include "net/lobby/server_address.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>
#include <functional>
#include <optional>
#include <type_traits>

class QSslError;
class QSslSocket;

namespace kq {

/// Everything the link needs from its owner, fixed at construction.
struct LinkSetup
{
    /// "KQ_LOBBY_SERVER" or the built-in address; parsed again on every attempt.
    QString addressText = defaultServerAddressText();
    /// The certificate a TLS server must present, read when a TLS server answers (a certificate
    /// loads the TLS library, which the start leaves to a pool thread); unset or null makes
    /// every TLS attempt fail.
    std::function<QSslCertificate()> pin;
    /// Log in as a guest at the welcome when no session is stored ("--auto", "KQ_TEST_GUEST").
    bool autoGuest = false;
    QString sessionToken; ///< the "session" setting at start
    QString accountLogin; ///< the "account" setting at start
    /// Where "session" and "account" are written; none keeps them in memory only.
    std::optional<SettingsStore> store;
    HelloIdentity identity;
    std::function<QString()> buildFingerprint;   ///< the game build, empty while none is built
    std::function<msg::ProfileFields()> profile; ///< the player's profile part, read when sent
    std::function<QString()> localName;          ///< the name a guest logs in with
    /// This PC is on Wi-Fi; when unset, the interface that carries the connection decides.
    std::function<bool()> onWifi;
    /// Whether the interface owning this local IPv4 address is a Wi-Fi interface.
    std::function<bool(const QString& localAddress)> interfaceIsWifi;
    std::function<bool()> voiceOn;               ///< the "voice_on" setting
    std::function<QJsonObject()> onlineSettings; ///< "data" of the "settings" message
    int welcomedRetryMs = 2000;                  ///< reconnect delay after losing a welcomed connection
    int retryMs = 5000;                          ///< reconnect delay after any other loss
    /// An attempt whose connect, TLS handshake and "welcome" are not done by then counts as a
    /// loss (a server that accepts and stays silent would otherwise hold "connecting" for ever).
    int connectTimeoutMs = 10000;
};

class LobbyLink : public QObject
{
    Q_OBJECT
public:
    explicit LobbyLink(QObject* parent = nullptr);
    explicit LobbyLink(LinkSetup setup, QObject* parent = nullptr);
    ~LobbyLink() override;

    /// Replaces the setup (before the first connection).
    void configure(LinkSetup setup);

    /// Opens a new connection, aborting any old one.
    virtual void connectServer();
    /// The launcher is closing: drops the connection without a goodbye and never reconnects.
    virtual void abort();
    /// Sends one message; false when it was dropped (no link, or a secret on an unencrypted
    /// link to another PC). Dropping is silent apart from the trace. A search ("quick") that
    /// does not say whether this PC is on Wi-Fi goes out with "wifi" and "voice" filled in.
    template <msg::MessageRecord Record> bool send(Record message)
    {
        static_assert(msg::travels(Record::kDirection, msg::Direction::ToServer),
                      "the launcher sends only what travels to the server");
        if constexpr (std::is_same_v<Record, msg::Quick>)
            addSearchFacts(message);
        return sendServer(message.toJson());
    }

    /// The single routing point for incoming messages: traces the message, lets the link act on
    /// the session errors it owns, then hands the record to the subscribers of its type in
    /// incoming(), the link's own ("welcome", "account", "online", "logged_out") first.
    void onServerMessage(const QJsonObject& message);
    /// A dropped or failed connection (both socket signals come here).
    void onServerLost();
    /// The typed table of incoming messages: features subscribe with incoming().on<Record>().
    msg::MessageDispatcher& incoming() { return m_incoming; }

    /// The "profile" message with the player's current profile part.
    msg::Profile profileObject() const;
    /// The greeting: the profile part, this installation's identity and the current build.
    msg::Hello helloObject() const;
    /// The player changed a profile field: sends "profile" and the online settings when
    /// connected, and asks for the status line to be redrawn.
    void profileChanged();
    /// Sends the online subset as "settings" when logged in with an account.
    bool sendSettings();
    /// Greets the server again ("hello", then "auth" with the stored session): the game build
    /// changed and the server is to learn its new fingerprint.
    void greetAgain();
    /// Sends "logout" with the stored session token.
    bool sendLogout();
    /// Forgets the session token; deleteSetting also removes the stored "session".
    void forgetSession(bool deleteSetting);
    /// Takes a session token the server handed over (a password change) and stores it.
    void adoptSession(const QString& token);

    bool linkUp() const { return m_linkUp; }
    bool welcomed() const { return m_welcomed; }
    bool loggedIn() const { return m_loggedIn; }
    bool isGuest() const { return m_isGuest; }
    bool mailAvailable() const { return m_mailAvailable; }
    bool reconnectPending() const { return m_reconnectPending; }
    bool serverBanned() const { return m_serverBanned; }
    int onlineCount() const { return m_onlineCount; }
    const QString& sessionToken() const { return m_sessionToken; }
    const QString& accountLogin() const { return m_accountLogin; }
    /// The address of the current (or last) attempt.
    const ServerAddress& address() const { return m_address; }

    /// The account page's waiting line for the current state.
    QString accountWaitText() const;

    /// Overrides the reconnect delays (tests use short ones).
    void setReconnectIntervals(int welcomedMs, int otherMs);
    /// Overrides the time allowed for connect, handshake and welcome (tests use a short one).
    void setConnectTimeout(int ms) { m_setup.connectTimeoutMs = ms; }

signals:
    /// Something the status line shows has changed.
    void statusChanged();
    /// "welcome" arrived; mail tells whether the server can send e-mail codes.
    void welcomeReceived(bool mailAvailable);
    /// The account page should be shown with this message (empty: no message).
    void accountPageRequested(const QString& message);
    /// "account" arrived; wasLoggedIn tells whether this is a refresh of a running login.
    void accountReceived(const msg::Account& record, bool wasLoggedIn);
    /// "logged_out" arrived; the session is forgotten.
    void loggedOut();
    /// The connection dropped or failed; matches, probes and lobby lists that depend on the
    /// server end here.
    void serverLost(bool wasWelcomed);
    /// A reconnect timer was started with this delay.
    void reconnectScheduled(int delayMs);
    /// A message carrying a secret was not sent because the link is not encrypted.
    void secretRefused(const QString& type);
    /// A new session token could not be written to the settings file; it is kept for this run
    /// only. Said once per token.
    void sessionNotSaved(const QString& settingsPath);

protected:
    /// Writes one message to the server: the one place where messages leave, so the sending
    /// rules (link up, secrets only on safe links, the trace) hold for all of them.
    virtual bool sendServer(const QJsonObject& message);

    /// This PC reaches the server over Wi-Fi (for "hello", "profile" and "quick").
    bool onWifi() const;

private:
    void onPlainConnected();
    /// The certificate the server must present (null when none is set).
    QSslCertificate pin() const;
    void onSslErrors(const QList<QSslError>& errors);
    void onEncrypted();
    void readSocket();
    void setLinkUp();
    void reconnectDue();
    void connectTimedOut();
    void subscribeOwnHandlers();
    void addSearchFacts(msg::Quick& search) const;

    void onWelcome(const msg::Welcome& message);
    void onAccount(const msg::Account& record);
    void onOnline(const msg::Online& message);
    void onLoggedOut();
    /// True when the error concerned the session and is fully handled here.
    bool onLinkError(const msg::ServerError& error);
    /// Writes a setting unless this link already tried that value; false when the write failed.
    bool saveSetting(const QString& key, const QString& value);
    /// Stores the session token and the account name, telling once when they cannot be kept.
    void saveSession();
    void sessionSaveFailed();

    LinkSetup m_setup;
    QSslSocket* m_socket = nullptr;
    LineFramer m_framer;
    ServerAddress m_address;
    quint64 m_generation = 0;     ///< counts connection attempts
    quint64 m_lostGeneration = 0; ///< the attempt whose loss was handled last
    QTimer m_reconnectTimer;
    QTimer m_connectTimer; ///< runs from an attempt's start until "welcome" or the loss
    msg::MessageDispatcher m_incoming;

    bool m_closing = false;
    bool m_linkUp = false;
    bool m_welcomed = false;
    bool m_loggedIn = false;
    bool m_isGuest = false;
    bool m_mailAvailable = false;
    bool m_reconnectPending = false;
    bool m_serverBanned = false;
    int m_onlineCount = 0;
    QString m_sessionToken;
    QString m_accountLogin;
    /// What this link last tried to write per setting: a record the server repeats rewrites
    /// nothing.
    QHash<QString, QString> m_written;
    QString m_unsavedToken; ///< the token whose failed save was told last
};

} // namespace kq
