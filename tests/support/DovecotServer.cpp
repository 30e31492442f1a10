#include "DovecotServer.h"
#include "LowPort.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kConfigName = "dovecot.conf";
constexpr const char* kLogName = "dovecot.log";
constexpr const char* kConsoleName = "console.log";
constexpr const char* kUsersName = "users";

QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

void SetError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

QString ReadTail(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    if (file.size() > maxBytes)
        file.seek(file.size() - maxBytes);
    return QString::fromLocal8Bit(file.readAll());
}

quint16 FindFreePort()
{
    // Nothing else can hold this port while we listen on it; after close()
    // Dovecot binds it a few milliseconds later. Should someone else grab it
    // in between, Start() notices Dovecot's bind error and tries a new port.
    QTcpServer probe;
    if (!ListenOnLowPort(&probe))
        return 0;
    return probe.serverPort();
}

// True while any process of the group is still alive. Zombies do not count:
// they hold no sockets any more, and reaping them is init's business.
bool GroupAlive(qint64 group)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;  // gone meanwhile
        const QByteArray text = stat.readAll();
        // "pid (comm) state ppid pgrp ...": comm may hold spaces and parentheses.
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = text.mid(close + 2).split(' ');
        if (fields.size() < 3)
            continue;
        if (fields[2].toLongLong() == group && fields[0] != "Z" && fields[0] != "X")
            return true;
    }
    return false;
}

bool WaitForGroupToVanish(qint64 group, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (GroupAlive(group)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

bool ValidAccountText(const QString& text)
{
    // The users file separates its fields with ':' and its entries with line
    // ends; POP3 commands end at CR LF.
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c == QLatin1Char(':') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

}  // namespace

DovecotServer::DovecotServer() = default;

DovecotServer::~DovecotServer()
{
    Stop();
}

bool DovecotServer::IsRunning() const
{
    return process_ && process_->state() == QProcess::Running;
}

QString DovecotServer::FolderPath() const
{
    return folder_ ? folder_->path() : QString();
}

QString DovecotServer::MaildirPath() const
{
    return folder_ ? folder_->path() + QStringLiteral("/home/Maildir") : QString();
}

QString DovecotServer::LogPath() const
{
    return folder_ ? folder_->filePath(QLatin1String(kLogName)) : QString();
}

QString DovecotServer::LogText() const
{
    return folder_ ? ReadTail(LogPath(), 1 << 20) : QString();
}

QString DovecotServer::Diagnostics() const
{
    if (!folder_)
        return QString();
    QString text = QStringLiteral("\n--- %1 ---\n%2").arg(LogPath(), ReadTail(LogPath(), 6000).trimmed());
    const QString console = ReadTail(folder_->filePath(QLatin1String(kConsoleName)), 3000).trimmed();
    if (!console.isEmpty())
        text += QStringLiteral("\n--- dovecot console ---\n") + console;
    return text;
}

bool DovecotServer::Start(QString* error)
{
    if (IsRunning())
        return true;
    Stop();  // leftovers of a server that died on its own

    QString reason;
    bool ok = Prepare(&reason) && WriteConfig(&reason);
    // A free port found by probing can be taken by someone else before Dovecot
    // binds it; a fresh one is the cure. A port the caller chose is not ours to change.
    for (int attempt = 0; ok && attempt < 3; ++attempt) {
        if (Launch(&reason) && WaitForGreeting(&reason))
            return true;
        const QString console = folder_->filePath(QLatin1String(kConsoleName));
        const bool portTaken = LogText().contains(QLatin1String("Address already in use"))
                               || ReadTail(console, 3000).contains(QLatin1String("Address already in use"));
        if (wantedPort_ != 0 || !portTaken)
            break;
        KillProcesses();
        QFile::remove(LogPath());
        QFile::remove(console);
        ok = WriteConfig(&reason);
    }
    SetError(error, QStringLiteral("Dovecot did not start: ") + reason + Diagnostics());
    Stop();
    return false;
}

bool DovecotServer::Prepare(QString* error)
{
    if (!ValidAccountText(user_) || !ValidAccountText(password_)) {
        SetError(error, QStringLiteral("user name and password must be non-empty and free of ':' and control characters"));
        return false;
    }

    if (::geteuid() == 0) {
        // Dovecot drops its helpers to the users its package created, and it
        // refuses to serve a mailbox that belongs to root.
        for (const char* name : {"dovecot", "dovenull"}) {
            if (!::getpwnam(name)) {
                SetError(error, QStringLiteral("system user '%1' is missing (is dovecot-core installed?)").arg(QLatin1String(name)));
                return false;
            }
        }
        internalUser_ = QStringLiteral("dovecot");
        internalGroup_ = QStringLiteral("dovecot");
        loginUser_ = QStringLiteral("dovenull");
        const passwd* owner = ::getpwnam("mail");
        if (!owner)
            owner = ::getpwnam("nobody");
        if (!owner || owner->pw_uid == 0) {
            SetError(error, QStringLiteral("no unprivileged system user ('mail' or 'nobody') can own the mailbox"));
            return false;
        }
        ownerUid_ = int(owner->pw_uid);
        ownerGid_ = int(owner->pw_gid);
    } else {
        // Without root Dovecot cannot switch users, so every part of it runs
        // as us and the mailbox is ours.
        const passwd* me = ::getpwuid(::geteuid());
        const group* myGroup = ::getgrgid(::getegid());
        if (!me || !myGroup) {
            SetError(error, QStringLiteral("the current user or group has no name in the system's user database"));
            return false;
        }
        internalUser_ = loginUser_ = QString::fromLocal8Bit(me->pw_name);
        internalGroup_ = QString::fromLocal8Bit(myGroup->gr_name);
        ownerUid_ = int(::geteuid());
        ownerGid_ = int(::getegid());
    }

    // /tmp rather than $TMPDIR: the folder must be reachable for the mailbox
    // owner and Dovecot's helper users (a TMPDIR under /root is not), and
    // base_dir holds unix sockets whose paths must stay short.
    const QString parent = QFileInfo(QStringLiteral("/tmp")).isDir() ? QStringLiteral("/tmp") : QDir::tempPath();
    folder_ = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/mvdc-XXXXXX"));
    if (!folder_->isValid()) {
        SetError(error, QStringLiteral("cannot create a temporary folder in %1: %2").arg(parent, folder_->errorString()));
        folder_.reset();
        return false;
    }
    const QByteArray root = QFile::encodeName(folder_->path());
    const QByteArray home = root + "/home";
    bool ok = ::chmod(root.constData(), 0711) == 0
              && ::mkdir((root + "/run").constData(), 0755) == 0
              && ::mkdir((root + "/state").constData(), 0755) == 0
              && ::mkdir(home.constData(), 0700) == 0
              && ::chown(home.constData(), uid_t(ownerUid_), gid_t(ownerGid_)) == 0;
    if (!ok) {
        SetError(error, QStringLiteral("cannot set up %1: %2").arg(folder_->path(), ErrnoText()));
        return false;
    }

    if (tls_) {
        const QString tlsFolder = folder_->filePath(QStringLiteral("tls"));
        if (!QDir().mkpath(tlsFolder) || !certificates_.Generate(tlsFolder, error))
            return false;
    }

    mailbox_ = MaildirWriter(MaildirPath(), ownerUid_, ownerGid_);
    if (!mailbox_.CreateFolders(error))
        return false;

    // Plain text password: a throwaway account that exists for one test run.
    QFile users(folder_->filePath(QLatin1String(kUsersName)));
    const QByteArray entry = user_.toUtf8() + ":{PLAIN}" + password_.toUtf8() + ':' + QByteArray::number(ownerUid_)
                             + ':' + QByteArray::number(ownerGid_) + "::" + home + "::\n";
    if (!users.open(QIODevice::WriteOnly) || users.write(entry) != entry.size()) {
        SetError(error, QStringLiteral("cannot write %1: %2").arg(users.fileName(), users.errorString()));
        return false;
    }
    users.close();
    // Dovecot's auth process runs as its internal user and must read the file.
    users.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return true;
}

bool DovecotServer::WriteConfig(QString* error)
{
    port_ = wantedPort_ ? wantedPort_ : FindFreePort();
    tlsPort_ = 0;
    if (tls_) {
        do
            tlsPort_ = FindFreePort();
        while (tlsPort_ == port_ && tlsPort_ != 0);
    }
    if (port_ == 0 || (tls_ && tlsPort_ == 0)) {
        SetError(error, QStringLiteral("no free TCP port on 127.0.0.1"));
        return false;
    }
    const QString root = folder_->path();
    // Everything Dovecot would otherwise put into /run, /var/lib or the syslog
    // lives in our folder, so two test runs never meet and nothing is left behind.
    QString config = QStringLiteral(R"(# Written by the Mailvane test launcher; removed again when the server stops.
protocols = pop3
listen = 127.0.0.1
base_dir = @ROOT@/run
state_dir = @ROOT@/state
instance_name = mvdc
log_path = @ROOT@/@LOG@
@SSL@
disable_plaintext_auth = no
auth_mechanisms = plain
# A failed login says why in the log that failing tests print.
auth_verbose = yes

default_internal_user = @INTERNAL_USER@
default_internal_group = @INTERNAL_GROUP@
default_login_user = @LOGIN_USER@
first_valid_uid = @UID@
first_valid_gid = @GID@

passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%u @ROOT@/@USERS@
}
userdb {
  driver = passwd-file
  args = username_format=%u @ROOT@/@USERS@
}

mail_location = maildir:@ROOT@/home/Maildir
# Nothing here has to survive a crash, and the big benchmark mailboxes
# should not wait for the disk.
mail_fsync = never
# Only this server and the launcher's writer touch the Maildir; files added to
# cur/ change its mtime, which is all Dovecot needs to notice them.
maildir_very_dirty_syncs = yes

# Stated explicitly because the tests and the demo rely on UIDLs that stay the
# same across sessions.
pop3_uidl_format = %08Xu%08Xv
# Reading a message must not move it or change its flags; the mailbox looks
# the same to every session until something is deleted.
pop3_no_flag_updates = yes
# The writer puts the exact CRLF size (",W=") into every file name, so LIST
# can answer from the names without opening each file.
pop3_fast_size_lookups = yes

service pop3-login {
  # chroot needs root; the login process gains nothing from it here.
  chroot =
  inet_listener pop3 {
    address = 127.0.0.1
    port = @PORT@
  }
  inet_listener pop3s {
    address = 127.0.0.1
    port = @TLSPORT@
    @TLSLISTENER@
  }
}
service anvil {
  chroot =
}
service ipc {
  chroot =
}
service old-stats {
  chroot =
}
)");
    // Named placeholders rather than QString::arg(): the text is full of
    // Dovecot's own % variables.
    const std::pair<const char*, QString> values[] = {
        {"@ROOT@", root},
        {"@LOG@", QLatin1String(kLogName)},
        {"@USERS@", QLatin1String(kUsersName)},
        {"@INTERNAL_USER@", internalUser_},
        {"@INTERNAL_GROUP@", internalGroup_},
        {"@LOGIN_USER@", loginUser_},
        {"@UID@", QString::number(ownerUid_)},
        {"@GID@", QString::number(ownerGid_)},
        {"@PORT@", QString::number(port_)},
        {"@TLSPORT@", QString::number(tlsPort_)},
        {"@TLSLISTENER@", tls_ ? QStringLiteral("ssl = yes") : QString()},
        // "required" refuses a login on the plain listener before STLS.
        {"@SSL@", tls_ ? QStringLiteral("ssl = %1\nssl_cert = <%2\nssl_key = <%3")
                             .arg(tlsRequired_ ? QStringLiteral("required") : QStringLiteral("yes"),
                                  certificates_.CertificatePath(TestCertificates::Valid),
                                  certificates_.KeyPath(TestCertificates::Valid))
                       : QStringLiteral("ssl = no")},
    };
    for (const auto& [name, value] : values)
        config.replace(QLatin1String(name), value);
    QFile file(folder_->filePath(QLatin1String(kConfigName)));
    const QByteArray bytes = config.toUtf8();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        SetError(error, QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        return false;
    }
    return true;
}

bool DovecotServer::Launch(QString* error)
{
    // Often not on a normal user's PATH.
    QString program = QStandardPaths::findExecutable(QStringLiteral("dovecot"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin")});
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
    if (program.isEmpty()) {
        SetError(error, QStringLiteral("the dovecot program was not found (install dovecot-core and dovecot-pop3d)"));
        return false;
    }

    process_ = std::make_unique<QProcess>();
    process_->setProgram(program);
    process_->setArguments({QStringLiteral("-F"), QStringLiteral("-c"), folder_->filePath(QLatin1String(kConfigName))});
    process_->setStandardInputFile(QProcess::nullDevice());
    // A file instead of a pipe: nobody reads a pipe while the server runs, and
    // a full one would stall Dovecot. Errors before its log is open land here.
    const QString console = folder_->filePath(QLatin1String(kConsoleName));
    process_->setStandardOutputFile(console, QIODevice::Append);
    process_->setStandardErrorFile(console, QIODevice::Append);
    const pid_t parent = ::getpid();
    process_->setChildProcessModifier([parent] {
        // Own process group: Stop() can then wait for, and if need be kill,
        // every process of this server and nothing else.
        ::setpgid(0, 0);
        // If the test crashes, the server must not live on holding the port.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(127);
    });
    process_->start();
    if (!process_->waitForStarted(5000)) {
        SetError(error, QStringLiteral("cannot run %1: %2").arg(program, process_->errorString()));
        process_.reset();
        return false;
    }
    processGroup_ = process_->processId();
    return true;
}

bool DovecotServer::WaitForGreeting(QString* error)
{
    QDeadlineTimer deadline(startTimeoutMs_);
    QByteArray lastLine;
    while (!deadline.hasExpired()) {
        if (process_->state() == QProcess::NotRunning) {
            SetError(error, QStringLiteral("dovecot exited during start-up (exit code %1)").arg(process_->exitCode()));
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        if (socket.waitForConnected(250)) {
            while (!socket.canReadLine() && !deadline.hasExpired()
                   && socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)))) {
            }
            if (socket.canReadLine()) {
                lastLine = socket.readLine().trimmed();
                if (lastLine.startsWith("+OK") && process_->state() == QProcess::Running) {
                    socket.write("QUIT\r\n");
                    socket.waitForBytesWritten(1000);
                    socket.disconnectFromHost();
                    return true;
                }
                SetError(error, QStringLiteral("port %1 greeted with '%2' instead of +OK").arg(port_).arg(QString::fromLatin1(lastLine)));
                return false;
            }
        }
        socket.abort();
        // Doubles as the pause between attempts and notices an early exit at once.
        process_->waitForFinished(20);
    }
    SetError(error, QStringLiteral("no +OK greeting on 127.0.0.1:%1 within %2 ms").arg(port_).arg(startTimeoutMs_));
    return false;
}

void DovecotServer::KillProcesses()
{
    if (process_) {
        if (process_->state() != QProcess::NotRunning) {
            // SIGTERM is much quicker than asking through doveadm. It goes to
            // the whole group: signalled alone, the master gives its children
            // a grace second before it exits; this way all are gone in ~10 ms.
            // Nothing in a throwaway server needs that second.
            if (::kill(pid_t(-processGroup_), SIGTERM) != 0)
                process_->terminate();
            if (!process_->waitForFinished(10000)) {
                ::kill(pid_t(-processGroup_), SIGKILL);
                process_->waitForFinished(3000);
            }
        }
        process_.reset();
    }
    if (processGroup_ > 0) {
        // The master does not wait for its children; until they are gone a
        // login process may still hold the listening socket.
        if (!WaitForGroupToVanish(processGroup_, 5000)) {
            ::kill(pid_t(-processGroup_), SIGKILL);
            WaitForGroupToVanish(processGroup_, 2000);
        }
        processGroup_ = 0;
    }
}

void DovecotServer::Stop()
{
    KillProcesses();
    mailbox_ = MaildirWriter();
    if (folder_) {
        folder_->remove();
        folder_.reset();
    }
    port_ = 0;
    tlsPort_ = 0;
}
