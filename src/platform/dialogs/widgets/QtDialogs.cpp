#include "platform/dialogs/widgets/QtDialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace tavrello {

namespace {

QWidget* owner() { return QApplication::activeWindow(); }

QString titleOr(const QString& title) { return title.isEmpty() ? ApplicationTitle() : title; }

} // namespace

MsgAnswer QtDialogs::message(
    const QString& text, const QString& title, MsgButtons buttons, MsgIcon icon)
{
    QMessageBox box(icon == MsgIcon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
        titleOr(title), NormalizeLineBreaks(text),
        buttons == MsgButtons::YesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
        owner());
    box.setTextFormat(Qt::PlainText);
    if (m_font)
        box.setFont(*m_font);
    if (buttons == MsgButtons::YesNo)
        box.setDefaultButton(QMessageBox::Yes);
    const int pressed = box.exec();
    if (buttons == MsgButtons::Ok)
        return MsgAnswer::Ok;
    return pressed == QMessageBox::Yes ? MsgAnswer::Yes : MsgAnswer::No;
}

std::optional<QString> QtDialogs::input(
    const QString& prompt, const QString& title, const QString& initial, bool secret)
{
    QInputDialog dialog(owner());
    if (m_font)
        dialog.setFont(*m_font);
    dialog.setWindowTitle(titleOr(title));
    dialog.setLabelText(NormalizeLineBreaks(prompt));
    dialog.setTextValue(initial);
    dialog.setTextEchoMode(secret ? QLineEdit::PasswordEchoOnEdit : QLineEdit::Normal);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QStringList QtDialogs::openFiles(
    const QString& title, const QString& filter, const QString& initialFolder)
{
    return QFileDialog::getOpenFileNames(owner(), titleOr(title), initialFolder, filter);
}

QString QtDialogs::pickFolder(const QString& title, const QString& initialFolder)
{
    return QFileDialog::getExistingDirectory(
        owner(), titleOr(title), initialFolder, QFileDialog::ShowDirsOnly);
}

} // namespace tavrello
