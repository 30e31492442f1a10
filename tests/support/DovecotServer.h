#pragma once

// A throwaway Dovecot POP3 server for tests, benchmarks and the demo: its own
// config, users file, Maildir, sockets and log in a fresh folder under /tmp,
// run in the foreground as our child process on 127.0.0.1 and a free port.
// It never touches the system's Dovecot service or /etc/dovecot.

#include "MaildirWriter.h"
#include "TestCertificates.h"

#include <QString>

#include <memory>

class QProcess;
class QTemporaryDir;

class DovecotServer
{
public:
    DovecotServer();
    ~DovecotServer();  // stops the server
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // Settings take effect at the next Start().
    void SetUser(const QString& user) { user_ = user; }
    void SetPassword(const QString& password) { password_ = password; }
    // 0 (the default) picks a free port; a fixed port fails Start() if taken.
    void SetPort(quint16 port) { wantedPort_ = port; }
    void SetStartTimeout(int milliseconds) { startTimeoutMs_ = milliseconds; }
    // With TLS the server gets a throwaway CA and a certificate for localhost and
    // 127.0.0.1 signed by it. Port() then demands STLS before a login
    // ("ssl = required"), and TlsPort() speaks implicit TLS.
    void SetTls(bool on) { tls_ = on; }
    // With TLS on, false lets Port() also take plain logins (STARTTLS offered, not
    // demanded), so plain and encrypted sessions can be compared on one mailbox.
    void SetTlsRequired(bool required) { tlsRequired_ = required; }

    // Writes the config, creates an empty Maildir and starts Dovecot. Returns
    // once the port greets with "+OK", or false with the reason and the
    // server's log in *error. Calling it while running restarts nothing and
    // returns true.
    bool Start(QString* error = nullptr);
    // Stops the server and all its processes and removes the folder, so the
    // mailbox is gone too. Safe to call twice.
    void Stop();
    bool IsRunning() const;

    QString Host() const { return QStringLiteral("127.0.0.1"); }
    quint16 Port() const { return port_; }
    quint16 TlsPort() const { return tlsPort_; }  // 0 without TLS
    // The certificates of a TLS server; valid between Start() and Stop().
    const TestCertificates& Certificates() const { return certificates_; }
    QString User() const { return user_; }
    QString Password() const { return password_; }

    // Valid between Start() and Stop(); empty otherwise.
    QString MaildirPath() const;
    QString FolderPath() const;  // the whole throwaway folder
    QString LogPath() const;
    QString LogText() const;     // the server log so far (for failure messages)

    // Writes into MaildirPath() with the ownership Dovecot expects. Messages can
    // be added while the server runs: each POP3 login sees the mailbox as it is
    // at that moment. Only valid between Start() and Stop().
    MaildirWriter& Mailbox() { return mailbox_; }

private:
    bool Prepare(QString* error);
    bool WriteConfig(QString* error);
    bool Launch(QString* error);
    bool WaitForGreeting(QString* error);
    void KillProcesses();
    QString Diagnostics() const;

    QString user_ = QStringLiteral("testuser");
    QString password_ = QStringLiteral("geheim");
    quint16 wantedPort_ = 0;
    quint16 port_ = 0;
    quint16 tlsPort_ = 0;
    bool tls_ = false;
    bool tlsRequired_ = true;
    TestCertificates certificates_;
    int startTimeoutMs_ = 15000;

    // Who Dovecot runs its helpers as, and who owns the mailbox.
    QString internalUser_, internalGroup_, loginUser_;
    int ownerUid_ = -1;
    int ownerGid_ = -1;

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<QProcess> process_;
    qint64 processGroup_ = 0;
    MaildirWriter mailbox_;
};
