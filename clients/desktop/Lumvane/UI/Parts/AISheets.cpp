#include "Lumvane/UI/Parts/AISheets.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Parts/AnswerMarkdown.h"
#include "Lumvane/UI/Parts/SettingsRequest.h"

#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// Inside the sheet's 24-point insets.
constexpr int kContentWidth = 520 - 2 * 24;
// Between an answer's last line and the mark of its cut.
constexpr int kCutMarkGap = 6;

// The answer's label. Qt lays a rich text out again for every height it is asked for, and for
// its size hints lays it out at no width at all (a line per word): a long answer was laid out a
// dozen times before it showed. Here a height is worked out once per width, text and font, and
// the size hints take no layout: the sheet's fixed width and the view's fitted height decide.
class AnswerLabel : public QLabel {
  public:
    AnswerLabel() = default;

    int heightForWidth(int width) const override {
        if (font() != heightsFont_ || text() != heightsText_) {
            heights_.clear();
            heightsFont_ = font();
            heightsText_ = text();
        }
        // Widths with and without the scroll bar take turns while the view settles.
        auto known = heights_.constFind(width);
        if (known == heights_.constEnd())
            known = heights_.insert(width, QLabel::heightForWidth(width));
        return *known;
    }

    QSize sizeHint() const override { return {kContentWidth, minimumSizeHint().height()}; }

    QSize minimumSizeHint() const override {
        const QMargins margins = contentsMargins();
        return {margins.left() + margins.right(),
                fontMetrics().height() + margins.top() + margins.bottom()};
    }

  private:
    // Heights by width, for the text and font they were worked out with.
    mutable QHash<int, int> heights_;
    mutable QFont heightsFont_;
    mutable QString heightsText_;
};

QWidget* assistantHeading(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* icon = new SymbolView(QStringLiteral("sparkles"), row);
    icon->setTint(lvViolet());
    icon->setTextStyle(TextStyle::Title3);
    QLabel* title = SheetFrame::heading(QStringLiteral("Asistente IA"), row);
    followAccentText(title, lvViolet());
    layout->addWidget(icon);
    layout->addWidget(title, 1);
    return row;
}

QHBoxLayout* buttonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* button : buttons) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    return row;
}

QCoro::Task<void> askAndShow(QPointer<AskAISheet> sheet, AppModel* model, QString question) {
    std::optional<QString> answer = co_await model->ask(question);
    // Closing the sheet while the question runs drops its answer.
    if (sheet) sheet->showAnswer(std::move(answer));
}

}  // namespace

ShownAnswer shownAnswer(const QString& answer) {
    qsizetype at = 0;
    for (qsizetype seen = 0; at < answer.size(); ++seen) {
        if (seen == kShownAnswerLength) return {answer.left(at), true};
        at += answer.at(at).isHighSurrogate() && at + 1 < answer.size() &&
                      answer.at(at + 1).isLowSurrogate()
                  ? 2
                  : 1;
    }
    return {answer, false};
}

AnswerView::AnswerView(int minimum, int maximum, const PlatformServices& services, QWidget* parent)
    : QScrollArea(parent),
      label_(new AnswerLabel),
      cutMark_(new QLabel(QStringLiteral("Respuesta recortada"))),
      minimum_(minimum),
      maximum_(maximum) {
    setObjectName(QStringLiteral("answer"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    label_->setObjectName(QStringLiteral("answerText"));
    label_->setTextFormat(Qt::RichText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setOpenExternalLinks(false);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                    Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    const auto open = services.openUrl;
    connect(label_, &QLabel::linkActivated, this,
            [open](const QString& link) { open(QUrl(link)); });
    // An answer that was cut says so under its last line, as in a chat, so that it never reads
    // as if it ended there.
    cutMark_->setObjectName(QStringLiteral("answerCut"));
    cutMark_->setTextFormat(Qt::PlainText);
    followSecondaryText(cutMark_);
    cutMark_->hide();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCutMarkGap);
    column->addWidget(label_);
    column->addWidget(cutMark_);
    setWidget(content);
    fitHeight();
}

void AnswerView::setAnswer(const QString& answer) {
    const ShownAnswer shown = shownAnswer(answer);
    label_->setText(answerHtml(shown.text));
    cutMark_->setVisible(shown.cut);
    // A screen reader reads what is shown, not the Markdown marks behind it.
    QString spoken = answerPlainText(shown.text);
    if (shown.cut) spoken += u'\n' + cutMark_->text();
    label_->setAccessibleName(spoken);
    fitHeight();
}

void AnswerView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitHeight();
}

void AnswerView::fitHeight() {
    const int available =
        std::max(width(), kContentWidth) - verticalScrollBar()->sizeHint().width();
    int wanted = label_->heightForWidth(available);
    if (!cutMark_->isHidden()) wanted += kCutMarkGap + cutMark_->sizeHint().height();
    setFixedHeight(std::clamp(wanted, minimum_, maximum_));
}

AIAnswerSheet::AIAnswerSheet(const QString& text, PlatformServices services, QWidget* parent)
    : SheetFrame(12, parent),
      services_(std::move(services)),
      answer_(new AnswerView(120, 360, services_, this)) {
    setObjectName(QStringLiteral("aiAnswerSheet"));
    setWindowTitle(QStringLiteral("Asistente IA"));
    column()->addWidget(assistantHeading(this));
    answer_->setAnswer(text);
    column()->addWidget(answer_);
    QLabel* note =
        secondaryText(QStringLiteral("Respuesta generada por IA: revísala antes de actuar."), this);
    followScaledFont(note, TextStyle::Caption1);
    column()->addWidget(note);
    auto* close = new QPushButton(QStringLiteral("Cerrar"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    column()->addLayout(buttonRow({close}));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

AskAISheet::AskAISheet(AppModel& model, PlatformServices services, QWidget* parent)
    : SheetFrame(12, parent),
      model_(model),
      services_(std::move(services)),
      branches_(new QStackedWidget(this)),
      question_(new QPlainTextEdit),
      answer_(new AnswerView(0, 300, services_, nullptr)),
      ask_(new QPushButton(QStringLiteral("Preguntar"))),
      close_(new QPushButton(QStringLiteral("Cerrar"))),
      goToSettings_(new QPushButton(QStringLiteral("Ir a Ajustes"))) {
    setObjectName(QStringLiteral("askAISheet"));
    setWindowTitle(QStringLiteral("Asistente IA"));
    column()->addWidget(assistantHeading(this));
    column()->addWidget(branches_);

    // Without AI: the way to the settings.
    auto* off = new QWidget;
    auto* offColumn = new QVBoxLayout(off);
    offColumn->setContentsMargins(0, 0, 0, 0);
    offColumn->setSpacing(12);
    offColumn->addWidget(secondaryText(
        QStringLiteral(
            "Activa la IA y añade tu clave de API en Ajustes › IA para usar el asistente."),
        off));
    auto* dismiss = new QPushButton(QStringLiteral("Cerrar"), off);
    dismiss->setObjectName(QStringLiteral("closeButton"));
    goToSettings_->setObjectName(QStringLiteral("settingsButton"));
    offColumn->addLayout(buttonRow({dismiss, goToSettings_}));
    connect(dismiss, &QPushButton::clicked, this, &QDialog::reject);
    connect(goToSettings_, &QPushButton::clicked, this, [this] {
        AppModel* model = &model_;
        reject();
        openSettingsAt(*model, QStringLiteral("IA"));
    });

    // With AI: the question, the last answer and "Preguntar".
    auto* on = new QWidget;
    auto* onColumn = new QVBoxLayout(on);
    onColumn->setContentsMargins(0, 0, 0, 0);
    onColumn->setSpacing(12);
    QLabel* intro = secondaryText(
        QStringLiteral(
            "Pregunta lo que quieras sobre Git. No se envía el contenido de tu repositorio."),
        on);
    followScaledFont(intro, TextStyle::Callout);
    onColumn->addWidget(intro);
    question_->setObjectName(QStringLiteral("question"));
    question_->setAccessibleName(QStringLiteral("¿Qué diferencia hay entre pull y fetch?"));
    question_->setPlaceholderText(QStringLiteral("¿Qué diferencia hay entre pull y fetch?"));
    question_->setTabChangesFocus(true);
    question_->installEventFilter(this);
    onColumn->addWidget(question_);
    answer_->setParent(on);
    answer_->hide();
    onColumn->addWidget(answer_);
    close_->setObjectName(QStringLiteral("cancelButton"));
    ask_->setObjectName(QStringLiteral("askButton"));
    onColumn->addLayout(buttonRow({close_, ask_}));
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ask_, &QPushButton::clicked, this, &AskAISheet::askNow);
    connect(question_, &QPlainTextEdit::textChanged, this, [this] {
        updateAsk();
        fitQuestion();
    });

    branches_->addWidget(off);
    branches_->addWidget(on);
    connect(&model_, &AppModel::aiConfiguredChanged, this, &AskAISheet::followConfiguration);
    connect(&model_, &AppModel::workingChanged, this, &AskAISheet::updateAsk);
    followConfiguration();
    updateAsk();
    fitQuestion();
}

void AskAISheet::followConfiguration() {
    const bool configured = model_.aiConfigured();
    branches_->setCurrentIndex(configured ? 1 : 0);
    // The shown branch's main button takes Return.
    goToSettings_->setDefault(!configured);
    ask_->setDefault(configured);
    if (configured) question_->setFocus();
    branches_->currentWidget()->adjustSize();
    branches_->setFixedHeight(branches_->currentWidget()->sizeHint().height());
    adjustSize();
}

void AskAISheet::updateAsk() {
    // Blank means only spaces and tabs; the question is still sent as typed.
    static const QRegularExpression content(QStringLiteral("[^ \t]"));
    ask_->setEnabled(!model_.working() && question_->toPlainText().contains(content));
}

void AskAISheet::askNow() {
    if (!ask_->isEnabled()) return;
    askAndShow(QPointer<AskAISheet>(this), &model_, question_->toPlainText());
}

void AskAISheet::showAnswer(std::optional<QString> answer) {
    answerText_ = std::move(answer);
    answer_->setVisible(answerText_.has_value());
    if (answerText_) answer_->setAnswer(*answerText_);
    followConfiguration();
}

bool AskAISheet::eventFilter(QObject* watched, QEvent* event) {
    // Return asks; Shift+Return starts a new line of the question.
    if (watched == question_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool submit = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                            !(key->modifiers() & Qt::ShiftModifier);
        if (submit) {
            askNow();
            return true;
        }
    }
    return SheetFrame::eventFilter(watched, event);
}

void AskAISheet::fitQuestion() {
    // Two to five lines tall, growing with the question.
    const QFontMetrics metrics(question_->font());
    int lines = 0;
    for (QTextBlock block = question_->document()->begin(); block.isValid(); block = block.next()) {
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    const int shown = std::clamp(lines, 2, 5);
    const int frame =
        2 * question_->frameWidth() + static_cast<int>(2 * question_->document()->documentMargin());
    question_->setFixedHeight(shown * metrics.lineSpacing() + frame);
}

}  // namespace lumvane::app
