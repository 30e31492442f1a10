/*
 * Builds the modal warning shown when a server certificate fails the check: a bold heading naming
 * server and port, a rich-text block of reasons and a table of subject, issuer, validity dates and
 * SHA-256 fingerprints, then advice and two buttons. Every text taken from the CertificateCheck is
 * HTML-escaped before it joins the rich text. The fingerprint cells are built apart, in a
 * fixed-width font. AskTrust builds the dialog on the stack and runs it with exec, so it returns
 * only after the user decides. DetailsText turns the three labels back into plain text.
 */
#include "CertificateForm.h"

#include "AppIdentity.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

QString Escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString GermanDate(const QDateTime& when)
{
    if (!when.isValid())
        return QStringLiteral("unbekannt");
    return QLocale(QLocale::German, QLocale::Germany).toString(when.toLocalTime(), QStringLiteral("dd.MM.yyyy HH:mm"));
}

// Only the name is escaped here; the value must already be escaped or deliberate HTML, as
// FingerprintLines returns.
QString Row(const QString& name, const QString& value)
{
    return QStringLiteral("<tr><td style=\"padding-right:8px\"><b>") + Escaped(name)
           + QStringLiteral("</b></td><td>") + value + QStringLiteral("</td></tr>");
}

// Eight pairs per line, four lines: short enough for the table's column at any
// usual font size, so a line never wraps and splits a pair or a group. The system's
// fixed-width font keeps the columns of pairs aligned for comparing by eye.
QString FingerprintLines(const QString& sha256)
{
    // A 32-byte digest written as 32 colon-separated pairs gives four lines of eight; a shorter
    // string gives fewer lines, and an empty one a single empty line.
    const QStringList pairs = sha256.split(u':');
    QStringList lines;
    for (qsizetype i = 0; i < pairs.size(); i += 8)
        lines << Escaped(pairs.mid(i, 8).join(u':'));
    // The desktop's fixed font is often only the alias "monospace", which fontconfig may
    // resolve to a font Qt does not lay out as fixed pitch; then the first installed
    // font that is one, so the groups stand in columns.
    QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    // If no installed family passes both tests, the system's fixed font stays in use.
    if (!QFontInfo(QFont(family)).fixedPitch()) {
        for (const QString& candidate : QFontDatabase::families()) {
            if (QFontDatabase::isFixedPitch(candidate) && QFontInfo(QFont(candidate)).fixedPitch()) {
                family = candidate;
                break;
            }
        }
    }
    return QStringLiteral("<span style=\"font-family:'") + Escaped(family)
           + QStringLiteral("'; white-space:nowrap\">") + lines.join(QStringLiteral("<br>")) + QStringLiteral("</span>");
}

} // namespace

CertificateForm::CertificateForm(const CertificateCheck& check, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , Heading(new QLabel(this))
    , Details(new QLabel(this))
    , Advice(new QLabel(this))
    , TrustButton(new QPushButton(QStringLiteral("Diesem Zertifikat vertrauen"), this))
    , CancelButton(new QPushButton(QStringLiteral("Abbrechen"), this))
{
    setModal(true);
    setWindowTitle(ProgramName() + QStringLiteral(": Zertifikat prüfen"));
    if (parent)
        setWindowIcon(parent->windowIcon());

    // For example, server "pop.host" on port 995 yields "pop.host (Port 995)".
    const QString where = check.Server + QStringLiteral(" (Port ") + QString::number(check.Port) + u')';
    QString heading = check.ChangedSinceTrusted
                          ? QStringLiteral("Das Zertifikat des Servers %1 hat sich geändert, seit Sie ihm vertraut "
                                           "haben, und es konnte nicht bestätigt werden.")
                          : QStringLiteral("Das Zertifikat des Servers %1 konnte nicht bestätigt werden.");
    // The server name is substituted before escaping, so it is escaped together with the sentence.
    Heading->setText(QStringLiteral("<b>") + Escaped(heading.arg(where)) + QStringLiteral("</b>"));
    Heading->setWordWrap(true);

    QString html;
    // The impersonation warning appears only when a previously trusted certificate has been
    // replaced.
    if (check.ChangedSinceTrusted)
        html += QStringLiteral("<p>Ein geändertes Zertifikat kann bedeuten, dass sich jemand als Ihr Server ausgibt. "
                               "Vertrauen Sie ihm nur, wenn Ihr Anbieter das neue Zertifikat angekündigt hat.</p>");
    html += QStringLiteral("<p><b>Gründe:</b></p><ul style=\"margin-top:0\">");
    for (const QString& reason : check.Reasons)
        html += QStringLiteral("<li>") + Escaped(reason) + QStringLiteral("</li>");
    html += QStringLiteral("</ul><table>");
    html += Row(QStringLiteral("Ausgestellt für:"), Escaped(check.Subject));
    html += Row(QStringLiteral("Ausgestellt von:"), Escaped(check.Issuer));
    html += Row(QStringLiteral("Gültig ab:"), Escaped(GermanDate(check.ValidFrom)));
    html += Row(QStringLiteral("Gültig bis:"), Escaped(GermanDate(check.ValidUntil)));
    html += Row(QStringLiteral("SHA-256-Fingerabdruck:"), FingerprintLines(check.Sha256));
    if (check.ChangedSinceTrusted)
        html += Row(QStringLiteral("Bisher vertraut:"), FingerprintLines(check.PreviouslyTrustedSha256));
    html += QStringLiteral("</table>");
    Details->setText(html);
    Details->setWordWrap(true);
    Details->setTextFormat(Qt::RichText);
    Details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Advice->setText(QStringLiteral("Ihr Passwort wurde nicht gesendet. Vertrauen Sie dem Zertifikat nur, wenn "
                                   "Sie sicher sind, dass es zu Ihrem Server gehört; es wird dann für diesen "
                                   "Server und Port gespeichert."));
    Advice->setWordWrap(true);
    // A wrapped label only gets its full height at a known width.
    for (QLabel* label : {Heading, Details, Advice})
        label->setFixedWidth(500);

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);

    // Trust must be chosen on purpose: Enter and Escape both land on Abbrechen.
    TrustButton->setAutoDefault(false);
    CancelButton->setDefault(true);
    CancelButton->setFocus();
    // Only this button accepts; Escape and the close box reach reject through QDialog's own
    // handling.
    connect(TrustButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* text = new QVBoxLayout;
    text->addWidget(Heading);
    text->addWidget(Details);
    text->addWidget(Advice);
    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addLayout(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(TrustButton);
    buttons->addWidget(CancelButton);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);
    // The dialog takes its layout's size hint as a fixed size and cannot be resized.
    all->setSizeConstraint(QLayout::SetFixedSize);
}

QString CertificateForm::DetailsText() const
{
    QTextDocument document;
    // Heading and Details already hold HTML; Advice is plain text, so it is escaped and wrapped in
    // a paragraph before the document strips all tags.
    document.setHtml(Heading->text() + Details->text() + QStringLiteral("<p>") + Advice->text().toHtmlEscaped()
                     + QStringLiteral("</p>"));
    return document.toPlainText();
}

bool CertificateForm::AskTrust(QWidget* parent, const CertificateCheck& check)
{
    CertificateForm form(check, parent);
    // Every outcome other than Accepted (Abbrechen, Escape, the close box) returns false.
    return form.exec() == QDialog::Accepted;
}
