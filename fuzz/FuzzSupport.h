#pragma once

// What the fuzz targets share: Qt and the loopback listener set up once per process,
// the input read as a script, a window and a prompter that stay silent, and the way a
// broken promise is reported.

#include "SessionView.h"

#include <QByteArray>
#include <QGuiApplication>

#include <arpa/inet.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fuzzsupport {

// Prints which promise broke and aborts, so that libFuzzer keeps the input as a finding.
[[noreturn]] inline void Abort(const char* target, const char* what, const QByteArray& detail)
{
    std::fprintf(stderr, "\n%s: PROPERTY VIOLATED: %s %s\n", target, what, detail.left(300).constData());
    std::abort();
}

class QuietView final : public SessionView
{
public:
    void SetStatusText(const QString&) override {}
    QString WindowCaption() const override { return Caption; }
    void SetWindowCaption(const QString& caption) override { Caption = caption; }
    void SetListCaption(const QString&) override {}
    void SetButtonEnabled(SessionButton button, bool enabled) override
    {
        if (button == SessionButton::Login)
            LoginEnabled = enabled;
    }
    void SetTickBarValue(double) override {}
    int SelectedRow() const override { return Selected; }
    void ShowPreview(const QString&, const QString&) override { ++Previews; }
    QString Caption;
    int Selected = 0;
    int Previews = 0;
    // Whether the window would let the user log in now.
    bool LoginEnabled = true;
};

class QuietPrompter final : public Prompter
{
public:
    void ShowInfo(const QString&) override {}
    void ShowError(const QString&) override { ++Errors; }
    // The user's answer to every question; no, unless the input says otherwise.
    bool AskYesNo(const QString&) override
    {
        ++Questions;
        return Yes;
    }
    bool AskTrustCertificate(const CertificateCheck&) override { return false; }
    int Errors = 0;
    int Questions = 0;
    bool Yes = false;
};

// What the process sets up once: Qt, and the loopback port the engine connects to.
// libFuzzer calls the entry point many thousand times in one process, so this cannot
// live in the per-input harness.
struct Process
{
    explicit Process(const char* name)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        std::snprintf(Name, sizeof Name, "%s", name);
        App = std::make_unique<QGuiApplication>(Argc, Argv);
        ListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (ListenFd < 0 || ::bind(ListenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(ListenFd, 64) != 0
            || ::getsockname(ListenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("loopback listener");
            std::exit(1);
        }
        Port = ntohs(address.sin_port);
    }
    int Argc = 1;
    char Name[32] = {};
    char* Argv[2] = {Name, nullptr};
    std::unique_ptr<QGuiApplication> App;
    int ListenFd = -1;
    quint16 Port = 0;
};

// The input, read front to back; past its end every read gives zero.
class Script
{
public:
    Script(const uint8_t* data, size_t size) : Data(data), Size(size) {}
    bool AtEnd() const { return Pos >= Size; }
    uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
    quint16 Word() { return quint16(Byte() | (Byte() << 8)); }
    QByteArray Bytes(size_t n)
    {
        n = std::min(n, Size - std::min(Pos, Size));
        QByteArray out(reinterpret_cast<const char*>(Data + Pos), qsizetype(n));
        Pos += n;
        return out;
    }

private:
    const uint8_t* Data;
    size_t Size;
    size_t Pos = 0;
};

} // namespace fuzzsupport
