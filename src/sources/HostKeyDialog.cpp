/*
 * Puts the question of an unknown host key to the user and carries the answer back to the run that
 * asked. The constructor only lays out the widgets and picks the default. The static attach() does
 * the wiring: each hostKeyQuestion signal opens a fresh dialog, and that dialog's finished signal
 * turns accept or reject into the bool given to answerHostKey().
 */
#include "sources/HostKeyDialog.h"

#include "sources/SourceRun.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

HostKeyDialog::HostKeyDialog(const QString &host, const QString &fingerprint, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HostKeyDialog"));
    setWindowTitle(QStringLiteral("サーバーの確認"));
    auto *layout = new QVBoxLayout(this);
    // The label shows rich text, so the host is escaped: a "<" in it would otherwise be read as
    // markup.
    auto *intro = new QLabel(
        QStringLiteral("初めて接続するサーバー <b>%1</b> のホスト鍵を確認して下さい。").arg(host.toHtmlEscaped()),
        this);
    intro->setObjectName(QStringLiteral("hostLabel"));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    auto *key = new QLineEdit(fingerprint, this);
    key->setObjectName(QStringLiteral("fingerprintEdit"));
    key->setReadOnly(true);
    key->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Measured after the fixed font is set, so that the whole fingerprint is visible without
    // scrolling; the 24 pixels leave room for the frame and margins.
    key->setMinimumWidth(key->fontMetrics().horizontalAdvance(fingerprint) + 24);
    layout->addWidget(key);

    auto *advice
        = new QLabel(QStringLiteral("この指紋が、データ配信元 (国土地理院) が公表している指紋と同じであることを"
                                    "確かめてから「信頼する」を押して下さい。違う場合や確かめられない場合は"
                                    "「拒否する」を押して下さい。信頼した鍵は記録され、次回からは確認しません。"
                                    "記録した鍵と違う鍵のサーバーには接続しません。"),
            this);
    advice->setWordWrap(true);
    layout->addWidget(advice);

    auto *buttons = new QDialogButtonBox(this);
    m_trust = buttons->addButton(QStringLiteral("信頼する"), QDialogButtonBox::AcceptRole);
    m_trust->setObjectName(QStringLiteral("trustButton"));
    m_refuse = buttons->addButton(QStringLiteral("拒否する"), QDialogButtonBox::RejectRole);
    m_refuse->setObjectName(QStringLiteral("refuseButton"));
    // Pressing Enter straight away therefore refuses; trusting takes a deliberate choice.
    m_refuse->setDefault(true);
    m_refuse->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void HostKeyDialog::attach(SourceRun *run, QWidget *parent)
{
    // With parent as the context, the connection ends when parent is destroyed. The QPointer
    // covers the other case, a run deleted while its dialog is still open.
    QObject::connect(run, &SourceRun::hostKeyQuestion, parent,
        [run = QPointer<SourceRun>(run), parent](const QString &host, const QString &fingerprint) {
            auto *dialog = new HostKeyDialog(host, fingerprint, parent);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowModality(Qt::WindowModal);
            // Closing the window or pressing Esc also ends in reject, so run gets false and not
            // silence.
            QObject::connect(dialog, &QDialog::finished, dialog, [run](int result) {
                if (run)
                    run->answerHostKey(result == QDialog::Accepted);
            });
            dialog->open();
        });
}
