#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// Reading the small replies of POP3: pure functions, so the session only decides.

// The value of the digits a text begins with, capped at the largest qint32; the
// list's first cell holds the message number this way.
qint32 LeadingDigits(QStringView text);

// The size a listing line gives: the number its last blank-separated field begins
// with, rounded half to even; the line must have at least one blank.
std::optional<qint32> ListedSize(const QString& line);

// Whether a CAPA reply names a capability: the first word of one of its lines.
bool OffersCapability(const QString& reply, QStringView name);
