#include "Lumvane/UI/Code/CommitAllSheet.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Parts/ReplacedText.h"

namespace lumvane::app {

namespace {

constexpr int kWidth = 460;
constexpr int kPadding = 20;
constexpr int kFewestLines = 3;
constexpr int kMostLines = 8;

}  // namespace

// The sheet's tasks outlive it when the user or the window manager closes it: they touch it
// only while it is there, and the model finishes what it started either way.
class CommitAllSheetTasks {
  public:
    static QCoro::Task<void> commit(QPointer<CommitAllSheet> sheet, AppModel* model,
                                    QString typed) {
        // A failed staging is shown by the model; the commit still goes with what is staged.
        co_await model->stageAll();
        // The message as it stands now; a sheet closed meanwhile leaves its last text.
        if (sheet) typed = sheet->message();
        const QString message = CommitAllSheet::committedMessage(typed);
        const bool created = co_await model->commit(message);
        if (!sheet) co_return;
        sheet->setBusy(false);
        // The model has announced "Commit creado"; a refused commit keeps the sheet as typed.
        if (created) sheet->accept();
    }

    static QCoro::Task<void> suggest(QPointer<CommitAllSheet> sheet, AppModel* model) {
        // The AI reads the staged changes, so everything goes in first, and stays in.
        co_await model->stageAll();
        if (!sheet) co_return;
        const std::optional<QString> proposal = co_await model->suggestCommitMessage();
        if (!sheet) co_return;
        sheet->setBusy(false);
        if (proposal) sheet->propose(*proposal);
    }
};

// ---- CommitMessageField -----------------------------------------------------------------------

CommitMessageField::CommitMessageField(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("codeCommitMessage"));
    setPlaceholderText(QStringLiteral("Mensaje del commit…"));
    setAccessibleName(QStringLiteral("Mensaje del commit"));
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followScaledFont(this, TextStyle::Body);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &CommitMessageField::fit);
    fit();
}

int CommitMessageField::shownLines() const {
    // The plain-text layout measures its height in lines.
    const int lines = int(document()->documentLayout()->documentSize().height());
    return std::clamp(lines, kFewestLines, kMostLines);
}

QSize CommitMessageField::sizeHint() const {
    const int margins = int(document()->documentMargin() * 2) + frameWidth() * 2 +
                        contentsMargins().top() + contentsMargins().bottom();
    return {kWidth - 2 * kPadding, fontMetrics().lineSpacing() * shownLines() + margins};
}

void CommitMessageField::fit() {
    setFixedHeight(sizeHint().height());
}

// ---- CommitAllSheet ---------------------------------------------------------------------------

CommitAllSheet::CommitAllSheet(AppModel& model, QWidget* parent)
    : SheetFrame(12, parent), model_(model) {
    setObjectName(QStringLiteral("commitAllSheet"));
    setWindowTitle(QStringLiteral("Hacer commit"));
    setFixedWidth(kWidth);
    QVBoxLayout* column = this->column();
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->addWidget(heading(QStringLiteral("Hacer commit"), this));

    count_ = secondaryText(QString(), this);
    count_->setObjectName(QStringLiteral("codeCommitCount"));
    followScaledFont(count_, TextStyle::Callout);
    column->addWidget(count_);

    message_ = new CommitMessageField(this);
    column->addWidget(message_);
    replaced_ = new ReplacedNotice(*message_, model_, this);
    column->addWidget(replaced_);

    auto* buttons = new QHBoxLayout;
    suggest_ = new QPushButton(QStringLiteral("Sugerir con IA"), this);
    suggest_->setObjectName(QStringLiteral("codeCommitSuggest"));
    suggest_->setAutoDefault(false);
    setButtonSymbol(suggest_, QStringLiteral("sparkles"), lvViolet());
    connect(suggest_, &QPushButton::clicked, this, &CommitAllSheet::suggest);

    cancel_ = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel_->setObjectName(QStringLiteral("codeCommitCancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    commit_ = new QPushButton(QStringLiteral("Commit"), this);
    commit_->setObjectName(QStringLiteral("codeCommitConfirm"));
    commit_->setAutoDefault(false);
    auto* prominent = new ScaledButtonStyle(new BorderedProminentStyle(lvBlue()));
    prominent->setParent(commit_);
    commit_->setStyle(prominent);
    connect(commit_, &QPushButton::clicked, this, &CommitAllSheet::commit);

    buttons->addWidget(suggest_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(commit_);
    column->addLayout(buttons);

    // Ctrl+Return is the sheet's one shortcut, the message field included.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &CommitAllSheet::commit);
    }

    connect(message_, &QPlainTextEdit::textChanged, this, &CommitAllSheet::follow);
    // A commit of this message run again once its lock was gone (not the sheet's own, which
    // it waits for busy): the sheet is done.
    connect(&model_, &AppModel::commitCreated, this, [this](const QString& committed) {
        if (!busy_ && isVisible() && committedMessage(message()) == committed) accept();
    });
    for (auto signal : {&AppModel::statusChanged, &AppModel::workingChanged,
                        &AppModel::aiConfiguredChanged, &AppModel::claudeWorkingChanged})
        connect(&model_, signal, this, &CommitAllSheet::follow);
    follow();
    message_->setFocus();
}

QString CommitAllSheet::message() const {
    return message_->toPlainText();
}

void CommitAllSheet::setMessage(const QString& message) {
    message_->setPlainText(message);
}

void CommitAllSheet::propose(const QString& message) {
    replaced_->replace(message);
}

QString CommitAllSheet::committedMessage(const QString& typed) {
    return typed.trimmed();
}

QString CommitAllSheet::countText(int files) {
    return QStringLiteral(
               "Se incluyen todos los cambios (%1 archivo(s)). Para elegir cuáles, usa la "
               "pantalla Cambios.")
        .arg(files);
}

void CommitAllSheet::follow() {
    const auto& status = model_.status();
    count_->setText(countText(status ? int(status->files.size()) : 0));
    const bool working = model_.working() || busy_;
    const bool ai = model_.aiConfigured();
    suggest_->setEnabled(ai && !working);
    suggest_->setToolTip(
        ai ? QStringLiteral(
                 "Envía los cambios al servicio de IA configurado para proponer un mensaje")
           : QStringLiteral("Configura la IA en Ajustes › IA"));
    commit_->setEnabled(!committedMessage(message()).isEmpty() && !working &&
                        !model_.claudeWorking());
}

void CommitAllSheet::setBusy(bool busy) {
    busy_ = busy;
    follow();
}

void CommitAllSheet::commit() {
    follow();
    if (!commit_->isEnabled()) return;
    // A second press cannot start another run between the staging and the commit.
    setBusy(true);
    CommitAllSheetTasks::commit(QPointer<CommitAllSheet>(this), &model_, message());
}

void CommitAllSheet::suggest() {
    follow();
    if (!suggest_->isEnabled()) return;
    setBusy(true);
    CommitAllSheetTasks::suggest(QPointer<CommitAllSheet>(this), &model_);
}

}  // namespace lumvane::app
