#include "Keyring.h"

#include "AppIdentity.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace {

// The entry the Secret Service lists for the program: "Mailvane" / "POP3-Passwort".
const QString KeyringKey = QStringLiteral("POP3-Passwort");

// QtKeychain answers through a signal. Loading and saving the login data are plain
// function calls for their callers, so the answer is waited for here, in a local
// event loop. A job that outlives the wait deletes itself when it finishes at last;
// its answer then goes nowhere, since the connection dies with the loop. onSuccess
// runs while the job still lives (it deletes itself right after finished).
bool RunJob(QKeychain::Job* job, std::chrono::milliseconds patience,
            const std::function<void(QKeychain::Job*)>& onSuccess = {})
{
    job->setAutoDelete(true);
    // Never the plain-text copy in QSettings: without a keyring the password keeps
    // its scrambled form in the settings, as it always had.
    job->setInsecureFallback(false);
    job->setKey(KeyringKey);

    QEventLoop loop;
    bool finished = false;
    bool ok = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        finished = true;
        ok = done->error() == QKeychain::NoError;
        if (ok && onSuccess)
            onSuccess(done);
        loop.quit();
    });
    QTimer::singleShot(patience, &loop, &QEventLoop::quit);
    job->start();
    // No clicks or keys meanwhile: the caller is in the middle of one already.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return ok;
}

} // namespace

std::optional<QString> ReadKeyringPassword(std::chrono::milliseconds patience)
{
    auto* job = new QKeychain::ReadPasswordJob(ProgramName());
    QString password;
    const bool ok = RunJob(job, patience, [&password](QKeychain::Job* done) {
        password = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
    });
    if (!ok)
        return std::nullopt;
    return password;
}

bool WriteKeyringPassword(const QString& password, std::chrono::milliseconds patience)
{
    auto* job = new QKeychain::WritePasswordJob(ProgramName());
    job->setTextData(password);
    return RunJob(job, patience);
}
