/*
 * Implements HeaderDecoder with GMime, keeping one Mime::Context whose parser settings every
 * Decode and FullText call reuses instead of rebuilding them.
 */
#pragma once

#include "HeaderDecoder.h"
#include "Mime.h"

// The list's readable display, decoded by GMime.
class MimeHeaderDecoder : public HeaderDecoder
{
public:
    ReadableHeader Decode(const QString& from, const QString& to, const QString& subject,
                          const QString& date) const override;
    QString FullText(int cell, const QString& raw) const override;

private:
    Mime::Context Context;
};
