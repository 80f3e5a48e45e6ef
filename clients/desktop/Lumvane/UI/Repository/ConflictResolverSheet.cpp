/*
 * Resolves one conflicted file, either by taking a whole side or by saving a text built from picks
 * and typing. The constructor shows a spinner and asks the model for the versions; loaded then
 * chooses the page, fills the pickers and panes of a text file and shows its working copy. From
 * there text_ is the result to save: applyPick rebuilds it from the segments and choices_,
 * editorChanged merges typing into it, and updateControls derives the buttons from it. Saving or
 * taking a side passes a confirmation before startResolve, and the sheet is accepted only if the
 * model accepts the result. Model calls run in coroutines that hold the sheet through a QPointer,
 * so it may go while they wait.
 */
#include "Lumvane/UI/Repository/ConflictResolverSheet.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/MenuPicker.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/SegmentedPicker.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TabOrder.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/AISheets.h"
#include "Lumvane/UI/Parts/SheetFrame.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Repository/LineEndings.h"
#include "Lumvane/UI/Repository/ResultEditor.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBlock>
#include <QVBoxLayout>

namespace lumvane::app {

namespace {

// The picker value of a conflict without an entry in choices_. It is never stored there and must
// stay different from the number of every Choice.
constexpr int kUndecided = -1;

struct TabLabel {
    ConflictResolverSheet::Tab tab;
    const char* label;
};

// This order is only that of the segments on screen. The number of each Tab is also its page in
// panes_, so the enum has to follow the order in which buildTextBody adds the pages.
const TabLabel kTabs[] = {
    {ConflictResolverSheet::Tab::result, "Resultado"},
    {ConflictResolverSheet::Tab::ours, "Mi versión (local)"},
    {ConflictResolverSheet::Tab::theirs, "Versión entrante"},
    {ConflictResolverSheet::Tab::base, "Versión base"},
};

// The code font at the size the adjusted font already has.
void monospaced(QFont& font) {
    // Replacing the font loses its size, so the size is saved first. The font must already be
    // sized in pixels: pixelSize returns -1 for one sized in points.
    const int pixelSize = font.pixelSize();
    font = codeFont();
    font.setPixelSize(pixelSize);
}

// The panes' code font, grown with the text size.
void followCodeFont(QWidget* widget) {
    auto apply = [widget] { widget->setFont(codeFont()); };
    apply();
    // The widget is the connection's context, so Qt drops the connection when the widget is
    // destroyed and the captured pointer is not used afterwards.
    QObject::connect(&TextScale::shared(), &TextScale::factorChanged, widget, apply);
}

// A rounded surface in the card colour behind a pane.
class PaneFrame : public QWidget {
  public:
    PaneFrame(QWidget* content, int padding, QWidget* parent) : QWidget(parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(padding, padding, padding, padding);
        // Adding the content to the layout makes this frame its parent, whatever parent it was
        // created with.
        layout->addWidget(content);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour is read from the palette at each paint, so a palette change shows at the next
        // repaint.
        painter.setBrush(lvCard(palette()));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// A conflict's chip: its number and its picker on a faint orange rounded surface. Its own meta
// object lets findChildren<Chip*> tell chips from the pickers' menus.
class Chip : public QWidget {
    Q_OBJECT

  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(lvOrange(), 0.12));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

// Turns a stored choice into the value its picker uses. With a choice only for key 4, key 4 gives
// that choice's number and key 7 gives kUndecided.
QVariant selectionOf(const conflicttext::Choices& choices, int key) {
    const auto found = choices.constFind(key);
    return found == choices.constEnd() ? QVariant(kUndecided) : QVariant(int(*found));
}

QCoro::Task<void> loadVersions(QPointer<ConflictResolverSheet> sheet, AppModel* model,
                               QString path) {
    // The path is the coroutine's own copy, so it stays valid during the wait even if the sheet is
    // destroyed.
    auto versions = co_await model->conflictVersions(path);
    if (sheet) sheet->loaded(std::move(versions));
}

QCoro::Task<void> resolveFile(QPointer<ConflictResolverSheet> sheet, AppModel* model, QString path,
                              QString strategy, std::optional<QString> content) {
    // The pointer is tested only after the wait: a sheet that has gone does not stop the request,
    // only the reply to it.
    const bool accepted = co_await model->resolve(path, strategy, content);
    if (sheet) sheet->resolved(accepted);
}

QCoro::Task<void> explainFile(QPointer<ConflictResolverSheet> sheet, AppModel* model,
                              QString path) {
    // An empty answer is passed on as well; explained decides to show nothing for it.
    auto answer = co_await model->explainConflict(path);
    if (sheet) sheet->explained(std::move(answer));
}

}  // namespace

// Compares the whole label exactly, case and accents included; any other text gives nullopt.
std::optional<ConflictResolverSheet::Tab> ConflictResolverSheet::tabFromLabel(
    const QString& label) {
    for (const TabLabel& entry : kTabs) {
        // The labels are plain char literals with accented letters, so they have to be decoded as
        // UTF-8 before comparing.
        if (label == QString::fromUtf8(entry.label)) return entry.tab;
    }
    return std::nullopt;
}

// Buttons, note and page stack are created in the initializer list, so every later step can use
// them. The path argument is moved into path_ there, which is why the body reads only path_.
ConflictResolverSheet::ConflictResolverSheet(const ViewEnvironment& environment, QString path,
                                             QWidget* parent)
    : QDialog(parent),
      model_(environment.model),
      services_(environment.services),
      path_(std::move(path)),
      explain_(new QPushButton(QStringLiteral("Explicar con IA"), this)),
      body_(new QStackedWidget(this)),
      note_(new QLabel(this)),
      useOurs_(new QPushButton(QStringLiteral("Usar mi versión"), this)),
      useTheirs_(new QPushButton(QStringLiteral("Usar la entrante"), this)),
      cancel_(new QPushButton(QStringLiteral("Cancelar"), this)),
      resolve_(new QPushButton(QStringLiteral("Marcar como resuelto"), this)) {
    setObjectName(QStringLiteral("conflictResolver"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Resolver conflicto"));
    setFixedSize(820, 620);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(12);

    // Header.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    auto* title = new HeadingLabel(QStringLiteral("Resolver conflicto"), this);
    title->setTextFormat(Qt::PlainText);
    followScaledFont(title, TextStyle::Title3, QFont::Normal,
                     [](QFont& font) { font.setBold(true); });
    auto* pathLabel = new QLabel(visibleControls(path_), this);
    pathLabel->setObjectName(QStringLiteral("resolverPath"));
    // By default a QLabel guesses whether its text is rich text; a path that looks like markup
    // must appear as it is.
    pathLabel->setTextFormat(Qt::PlainText);
    pathLabel->setAccessibleName(path_);
    // monospaced runs on the font after scaling, so the path changes family but keeps the callout
    // size.
    followScaledFont(pathLabel, TextStyle::Callout, QFont::Normal, monospaced);
    followSecondaryText(pathLabel);
    titles->addWidget(title);
    titles->addWidget(pathLabel);
    header->addLayout(titles);
    header->addStretch(1);
    explain_->setObjectName(QStringLiteral("explainConflict"));
    explain_->setAccessibleName(explain_->text());
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one that does not have the focus. Enter is handled in keyPressEvent instead.
    explain_->setAutoDefault(false);
    setButtonSymbol(explain_, QStringLiteral("sparkles"), lvViolet());
    header->addWidget(explain_, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Body: loading, a file that can only be taken whole, or the text.
    auto* loading = new QWidget(body_);
    auto* loadingLayout = new QVBoxLayout(loading);
    auto* spinner = new Spinner(ControlSize::Regular, loading);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    spinner->setAccessibleName(QStringLiteral("Cargando"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    // Pages are added as loading, whole file, text. The loaded method uses the number of Body as
    // the page index, so the enum and these three additions must keep the same order.
    body_->addWidget(loading);

    auto* whole = new QWidget(body_);
    auto* wholeLayout = new QVBoxLayout(whole);
    wholeLayout->setContentsMargins(0, 0, 0, 0);
    note_->setObjectName(QStringLiteral("wholeFileNote"));
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    followSecondaryText(note_);
    wholeLayout->addWidget(note_);
    wholeLayout->addStretch(1);
    body_->addWidget(whole);

    auto* textPage = new QWidget(body_);
    // Creates the editor, the panes and the warning while they are still empty; what depends on
    // the versions waits for fillTextBody.
    buildTextBody(textPage);
    body_->addWidget(textPage);
    column->addWidget(body_, 1);

    // Button row, the same in every body.
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {useOurs_, useTheirs_, cancel_, resolve_}) {
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
    }
    useOurs_->setObjectName(QStringLiteral("useOurs"));
    useTheirs_->setObjectName(QStringLiteral("useTheirs"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    resolve_->setObjectName(QStringLiteral("markResolved"));
    auto* style = new ScaledButtonStyle(new BorderedProminentStyle(lvGreen()));
    // QWidget::setStyle does not take ownership, so the button is made the style's parent and
    // destroys it.
    style->setParent(resolve_);
    resolve_->setStyle(style);
    resolve_->setProperty("tint", lvGreen());
    buttons->addWidget(useOurs_);
    buttons->addWidget(useTheirs_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(resolve_);
    column->addLayout(buttons);

    connect(useOurs_, &QPushButton::clicked, this,
            [this] { askToUseSide(QStringLiteral("ours")); });
    connect(useTheirs_, &QPushButton::clicked, this,
            [this] { askToUseSide(QStringLiteral("theirs")); });
    // Escape and closing the window reach reject as well; none sends anything.
    connect(cancel_, &QPushButton::clicked, this, &ConflictResolverSheet::reject);
    connect(resolve_, &QPushButton::clicked, this, &ConflictResolverSheet::askToSave);
    connect(explain_, &QPushButton::clicked, this, &ConflictResolverSheet::explain);
    // Claude may start or stop working, and the AI may be set up, while the sheet is open, so the
    // buttons follow both signals.
    connect(&model_, &AppModel::claudeWorkingChanged, this, &ConflictResolverSheet::updateControls);
    connect(&model_, &AppModel::aiConfiguredChanged, this, &ConflictResolverSheet::updateControls);

    // With no versions yet, this hides the explain button and disables «Marcar como resuelto».
    // Taking a whole side depends only on whether Claude is working, so it is already possible
    // while loading.
    updateControls();
    // Enter or Space at once must not throw a side of the file away.
    cancel_->setFocus(Qt::OtherFocusReason);
    // This comes last because a QCoro task starts running at once: an answer that is ready could
    // call loaded from within this line, when every widget must already exist.
    loadVersions(QPointer<ConflictResolverSheet>(this), &model_, path_);
}

void ConflictResolverSheet::buildTextBody(QWidget* page) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    stripArea_ = new QScrollArea(page);
    QScrollArea* stripArea = stripArea_;
    stripArea->setObjectName(QStringLiteral("conflictChoices"));
    // The chips' pickers are the stops; a click on the strip must not give the focus (and its
    // ring) to the strip itself.
    stripArea->setFocusPolicy(Qt::NoFocus);
    stripArea->setFrameShape(QFrame::NoFrame);
    stripArea->setWidgetResizable(true);
    stripArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stripArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* stripContent = new QWidget(stripArea);
    strip_ = new QHBoxLayout(stripContent);
    strip_->setContentsMargins(0, 0, 0, 0);
    strip_->setSpacing(8);
    // The stretch stays the last item and keeps the chips to the left; fillTextBody inserts each
    // chip before it.
    strip_->addStretch(1);
    stripArea->setWidget(stripContent);
    layout->addWidget(stripArea);

    QList<PickerOption> tabOptions;
    for (const TabLabel& entry : kTabs) {
        tabOptions.append(PickerOption{QString::fromUtf8(entry.label), int(entry.tab), {}});
    }
    tabs_ = new SegmentedPicker(QStringLiteral("Ver"), tabOptions, int(Tab::result), false, page);
    tabs_->setObjectName(QStringLiteral("paneTabs"));
    // The options carry the number of their Tab, so the selection converts straight back to the
    // enum.
    connect(tabs_, &SegmentedPicker::selectionChanged, this,
            [this](const QVariant& selection) { setTab(Tab(selection.toInt())); });
    layout->addWidget(tabs_);

    panes_ = new QStackedWidget(page);
    editor_ = new ResultEditor(page);
    editor_->setObjectName(QStringLiteral("resultEditor"));
    editor_->setAccessibleName(QStringLiteral("Resultado"));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    followCodeFont(editor_);
    // This signal also fires when showText fills the editor; showingText_ tells that apart from
    // typing.
    connect(editor_, &QPlainTextEdit::textChanged, this, &ConflictResolverSheet::editorChanged);
    // The result has to be the first page, index 0, because setTab uses the number of the Tab as
    // the index.
    panes_->addWidget(new PaneFrame(editor_, 6, panes_));
    // The order fixes two indexes at once: ours, theirs and base are entries 0 to 2 of readOnly_
    // and pages 1 to 3 of panes_. Both fillTextBody and paneText rely on it.
    for (const char* name : {"oursPane", "theirsPane", "basePane"}) {
        auto* pane = new QPlainTextEdit(page);
        pane->setObjectName(QString::fromLatin1(name));
        pane->setReadOnly(true);
        pane->setFrameShape(QFrame::NoFrame);
        pane->setLineWrapMode(QPlainTextEdit::NoWrap);
        pane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        pane->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
        followCodeFont(pane);
        readOnly_.append(pane);
        panes_->addWidget(new PaneFrame(pane, 8, panes_));
    }
    layout->addWidget(panes_, 1);

    editorHelp_ = new QLabel(ResultEditor::keysHelp(), page);
    editorHelp_->setObjectName(QStringLiteral("resultKeysHelp"));
    editorHelp_->setTextFormat(Qt::PlainText);
    editorHelp_->setWordWrap(true);
    // Heard with the editor itself, its description.
    editorHelp_->setAccessibleName(QString());
    followScaledFont(editorHelp_, TextStyle::Caption1);
    followSecondaryText(editorHelp_);
    layout->addWidget(editorHelp_);

    warning_ = new QLabel(page);
    warning_->setObjectName(QStringLiteral("markerWarning"));
    warning_->setTextFormat(Qt::PlainText);
    warning_->setText(
        QStringLiteral("Aún quedan marcadores de conflicto (<<<<<<< / >>>>>>>). Elige "
                       "una opción para cada conflicto o edita el texto."));
    warning_->setWordWrap(true);
    followScaledFont(warning_, TextStyle::Caption1);
    followAccentText(warning_, lvOrange());
    // Icon and text share one row widget, so updateControls shows or hides them together.
    warningRow_ = new QWidget(page);
    auto* warningLayout = new QHBoxLayout(warningRow_);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    auto* warningIcon = new SymbolView(QStringLiteral("exclamationmark.triangle"), warningRow_);
    warningIcon->setTint(lvOrange());
    warning_->setParent(warningRow_);
    warningLayout->addWidget(warningIcon);
    warningLayout->addWidget(warning_, 1);
    layout->addWidget(warningRow_);
}

ConflictResolverSheet::Body ConflictResolverSheet::body() const {
    // Without versions the sheet stays on the loading page. That covers the time before the answer
    // and also an answer that brings none.
    if (!versions_) return Body::loading;
    // Binary files and text that is not valid UTF-8 share this page, where only a whole side can
    // be taken; just the note differs.
    if (versions_->binary || notUtf8_) return Body::binary;
    return Body::text;
}

// Takes the model's answer, picks the page and gives the result its first text. A missing working
// copy is shown as an empty result.
void ConflictResolverSheet::loaded(std::optional<ConflictVersions> versions) {
    versions_ = std::move(versions);
    // Text that is not valid UTF-8 on disk arrives with replacement characters; saving it as
    // text would rewrite its bytes, so it is taken whole like a binary file.
    notUtf8_ = versions_ && !versions_->binary && versions_->working &&
               versions_->working->contains(QChar::ReplacementCharacter);
    if (versions_ && versions_->binary) {
        note_->setText(QStringLiteral("Es un archivo binario: elige qué versión conservar."));
    } else if (notUtf8_) {
        note_->setText(
            QStringLiteral("El archivo no es texto UTF-8 válido: elige qué versión conservar."));
    }
    // This must follow the computation of notUtf8_, since body reads both it and versions_.
    body_->setCurrentIndex(int(body()));
    // To be run once per sheet: fillTextBody appends chips and pickers without removing earlier
    // ones.
    if (body() == Body::text) fillTextBody();
    showText(versions_ && versions_->working ? *versions_->working : QString());
    updateControls();
}

void ConflictResolverSheet::fillTextBody() {
    // Each entry has a number, shown to the user, and a key, which identifies the conflict in
    // choices_. The two are not interchangeable.
    const auto entries = conflicttext::conflictList(versions_->segments);
    for (const auto& entry : entries) {
        const QString name = QStringLiteral("Conflicto %1").arg(entry.number);
        auto* chip = new Chip(strip_->parentWidget());
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(6, 6, 6, 6);
        row->setSpacing(4);
        auto* caption = new QLabel(name, chip);
        caption->setAccessibleName(QString());
        followScaledFont(caption, TextStyle::Caption1, QFont::Normal,
                         [](QFont& font) { font.setBold(true); });
        auto* picker = new MenuPicker(name,
                                      {{QStringLiteral("Elegir…"), kUndecided, {}},
                                       {QStringLiteral("Mía"), int(Choice::ours), {}},
                                       {QStringLiteral("Entrante"), int(Choice::theirs), {}},
                                       {QStringLiteral("Ambas"), int(Choice::both), {}}},
                                      kUndecided, false, {}, chip);
        picker->setObjectName(QStringLiteral("conflictPicker%1").arg(entry.number));
        // Stores the key on the picker, so that a picker can be matched to its conflict without
        // reading its label.
        picker->setProperty("segmentKey", entry.key);
        row->addWidget(caption);
        row->addWidget(picker);
        // Inserts before the closing stretch. With two chips in place the layout holds three
        // items, so the third chip goes in at index 2, after the others.
        strip_->insertWidget(strip_->count() - 1, chip);
        pickers_.append(picker);
        // The key is copied for the lambda, because entry refers to a list that no longer exists
        // when the user picks.
        const int key = entry.key;
        connect(picker, &MenuPicker::selectionChanged, this,
                [this, key, picker](const QVariant& selection) { pick(key, picker, selection); });
    }
    // The strip is as tall as its chips (and its scroll bar), nothing when there are none.
    for (QWidget* chip : strip_->parentWidget()->findChildren<Chip*>()) chip->show();
    // Layouts leave hidden widgets out of their size hint, and children added to a visible parent
    // stay hidden until shown. Measuring before the loop above could miss the chips.
    const int chipsHeight = strip_->parentWidget()->sizeHint().height();
    // With chips 36 high and a scroll bar of 14, the strip is 50 high, so a scroll bar that
    // appears does not cover the pickers.
    stripArea_->setFixedHeight(entries.isEmpty() ? 0
                                                 : chipsHeight + stripArea_->style()->pixelMetric(
                                                                     QStyle::PM_ScrollBarExtent));
    // A version that does not exist is told apart from an empty one: an empty file gives an empty
    // pane, a missing one gives the sentence.
    const auto shown = [](const std::optional<QString>& version, const char* absent) {
        return version ? lineendings::editorText(*version) : QString::fromUtf8(absent);
    };
    readOnly_[0]->setPlainText(shown(versions_->ours, "(el archivo no existe en tu versión)"));
    readOnly_[1]->setPlainText(
        shown(versions_->theirs, "(el archivo no existe en la versión entrante)"));
    readOnly_[2]->setPlainText(
        shown(versions_->base, "(no hay versión común: el archivo se creó en ambas ramas)"));
    // Made after the buttons, the chips and the panes would come after them: Tab runs top to
    // bottom, so that Ctrl+Tab out of «Resultado» reaches the buttons under it.
    chainTabStops({explain_, stripArea_, tabs_, panes_, useOurs_, useTheirs_, cancel_, resolve_});
}

// Returns what the pane displays, so line endings are the editor's "\n". For a result with its own
// endings, text_ is the one to read.
QString ConflictResolverSheet::paneText(Tab tab) const {
    if (tab == Tab::result) return editor_->toPlainText();
    // The result has no read-only pane, hence the shift by one: Tab 2, the incoming version, is
    // entry 1.
    return readOnly_[int(tab) - 1]->toPlainText();
}

// When this runs the picker already shows the new value, but choices_ still holds the old one. If
// choices_ has "ours" for key 4 and the user picks "theirs" and then cancels, the picker goes back
// to "ours" and neither choices_ nor the text has changed.
void ConflictResolverSheet::pick(int key, MenuPicker* picker, const QVariant& selection) {
    if (!editedByHand_) {
        applyPick(key, selection);
        return;
    }
    // A pick rebuilds the whole result: typed text is replaced only when the user agrees.
    const QVariant previous = selectionOf(choices_, key);
    auto* ask = new QMessageBox(
        QMessageBox::Question, QStringLiteral("¿Reemplazar el texto editado?"),
        QStringLiteral("¿Reemplazar el texto editado?"), QMessageBox::NoButton, this);
    ask->setObjectName(QStringLiteral("replaceEditedDialog"));
    ask->setWindowModality(Qt::WindowModal);
    ask->setAttribute(Qt::WA_DeleteOnClose);
    ask->setInformativeText(
        QStringLiteral("El resultado se volverá a construir con las opciones elegidas y se "
                       "perderán los cambios que has escrito."));
    QPushButton* replace = ask->addButton(QStringLiteral("Reemplazar"), QMessageBox::AcceptRole);
    replace->setObjectName(QStringLiteral("replaceButton"));
    QPushButton* keep = ask->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepButton"));
    // Enter and Escape both keep the typed text; replacing it takes a deliberate press.
    ask->setDefaultButton(keep);
    ask->setEscapeButton(keep);
    // The dialog's handler runs later, so it checks that the picker still exists before putting
    // its value back.
    QPointer<MenuPicker> guarded(picker);
    connect(ask, &QMessageBox::finished, this,
            [this, ask, replace, key, guarded, selection, previous] {
                // The dialog deletes itself on closing, so the member must stop pointing to it.
                replace_ = nullptr;
                if (ask->clickedButton() == replace) {
                    applyPick(key, selection);
                } else if (guarded) {
                    // Without the blocker, putting the old value back would emit selectionChanged,
                    // enter pick again and open a second question.
                    const QSignalBlocker blocker(guarded.data());
                    guarded->setSelection(previous);
                }
            });
    replace_ = ask;
    // open returns at once, so nothing after it may count on an answer; the finished handler does
    // the work.
    ask->open();
}

void ConflictResolverSheet::applyPick(int key, const QVariant& selection) {
    const int value = selection.toInt();
    // Going back to «Elegir…» removes the entry instead of storing -1, which is not a Choice.
    if (value == kUndecided) {
        choices_.remove(key);
    } else {
        choices_.insert(key, Choice(value));
    }
    // The text is built from the original segments and all the choices so far, not from the
    // current text. That is why typed changes are lost here and pick asks first.
    showText(conflicttext::rebuild(versions_->segments, choices_));
}

// Replaces the whole result and marks it as not edited by hand. The loaded working copy and every
// rebuilt text pass through here; typing goes through editorChanged.
void ConflictResolverSheet::showText(const QString& text) {
    text_ = text;
    editedByHand_ = false;
    if (editor_) {
        // setPlainText emits textChanged before it returns. Without the flag, editorChanged would
        // take this text for typing, and the next pick would ask about edits nobody made.
        showingText_ = true;
        // The editor gets a version with its own line endings, while text_ keeps the original ones
        // for saving.
        editor_->setPlainText(lineendings::editorText(text_));
        showingText_ = false;
    }
    updateControls();
}

void ConflictResolverSheet::editorChanged() {
    if (showingText_) return;
    // The editor knows only "\n": the result keeps each untouched line's own ending.
    QString shown;
    // Reads the blocks one by one because toPlainText turns non-breaking spaces into ordinary
    // ones, which would alter the file. The blocks "a" and "b" give "a\nb"; a text ending in a
    // line break has an empty last block, so "a\n" keeps its ending.
    for (QTextBlock block = editor_->document()->begin(); block.isValid(); block = block.next()) {
        if (block != editor_->document()->begin()) shown += QLatin1Char('\n');
        shown += block.text();
    }
    // The previous text_ goes in as the source of the line endings, so it may be overwritten only
    // with the result of this call.
    text_ = lineendings::applyEdit(text_, shown);
    // From now on a pick has to ask before it rebuilds the text; showText clears the mark.
    editedByHand_ = true;
    updateControls();
}

void ConflictResolverSheet::setTab(Tab tab) {
    tab_ = tab;
    panes_->setCurrentIndex(int(tab));
    // The help describes keys of the result editor, so it is hidden beside the read-only panes.
    editorHelp_->setVisible(tab == Tab::result);
}

// Recomputes every control from the model, the page and text_, so it can be called at any time and
// as often as needed. Whatever changes one of those must call it afterwards.
void ConflictResolverSheet::updateControls() {
    const bool claudeWorking = model_.claudeWorking();
    explain_->setVisible(model_.aiConfigured() && body() == Body::text);
    useOurs_->setEnabled(!claudeWorking);
    useTheirs_->setEnabled(!claudeWorking);
    // Looks at the text itself and not at the picks, so markers removed by hand count as solved
    // and markers typed or pasted in block saving again.
    const bool markers = conflicttext::hasMarkers(text_);
    // Claude's work is not tested here; it disables the save button inside the confirmation
    // instead.
    resolve_->setEnabled(body() == Body::text && !markers);
    if (warning_) {
        warningRow_->setVisible(body() == Body::text && markers);
    }
    // A confirmation may be open when Claude starts working, so its button is updated as well. It
    // is found by object name, which must match the one given in askToSave or, for the other
    // dialog, askToUseSide.
    if (confirm_) {
        if (QAbstractButton* save =
                confirm_->findChild<QPushButton*>(QStringLiteral("confirmSave"))) {
            save->setEnabled(!claudeWorking);
        }
    }
    if (side_) {
        if (QAbstractButton* use = side_->findChild<QPushButton*>(QStringLiteral("confirmSide")))
            use->setEnabled(!claudeWorking);
    }
}

void ConflictResolverSheet::askToSave() {
    // Nothing can be saved before a text file is loaded or while markers remain, even if this is
    // called without a click.
    if (!resolve_->isEnabled()) return;
    auto* dialog =
        new QMessageBox(QMessageBox::Question, QStringLiteral("¿Guardar esta resolución?"),
                        QStringLiteral("¿Guardar esta resolución?"), QMessageBox::NoButton, this);
    dialog->setObjectName(QStringLiteral("confirmSaveDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setInformativeText(QStringLiteral(
        "El archivo se guardará con el contenido del resultado y se marcará como resuelto."));
    QPushButton* save =
        dialog->addButton(QStringLiteral("Marcar como resuelto"), QMessageBox::AcceptRole);
    save->setObjectName(QStringLiteral("confirmSave"));
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    dialog->setEscapeButton(cancel);
    // Enter confirms here, since saving keeps the prepared work; the dialogs that lose work
    // default to keeping it.
    dialog->setDefaultButton(save);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, save] {
        // Cleared before anything else, so updateControls no longer looks for a button in a dialog
        // that is being deleted.
        confirm_ = nullptr;
        if (dialog->clickedButton() != save) return;
        // A press that got through while the assistant started working is refused by the model.
        startResolve(QStringLiteral("content"), text_);
    });
    // The member is set before updateControls, which reaches the new button through it. That way
    // the dialog opens with the button already disabled if Claude is working.
    confirm_ = dialog;
    updateControls();
    dialog->open();
}

void ConflictResolverSheet::askToUseSide(const QString& strategy) {
    // Only one of these questions may be open, since side_ can follow a single dialog.
    if (side_) return;
    const bool ours = strategy == QStringLiteral("ours");
    const QString title = ours ? QStringLiteral("¿Usar tu versión en todo el archivo?")
                               : QStringLiteral("¿Usar la versión entrante en todo el archivo?");
    auto* dialog = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    dialog->setObjectName(QStringLiteral("useSideDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The informative text contains the file's path, which must not be read as rich text.
    dialog->setTextFormat(Qt::PlainText);
    QString dropped = ours ? QStringLiteral(
                                 "Se descartarán todos los cambios de la versión "
                                 "entrante en «%1».")
                           : QStringLiteral(
                                 "Se descartarán todos tus cambios (tu versión local) "
                                 "en «%1».");
    dropped = dropped.arg(visibleControls(path_));
    // Picks and typed text are work of their own.
    if (hasPreparedResult())
        dropped += QStringLiteral(" También se perderá el resultado que has preparado.");
    dialog->setInformativeText(dropped);
    // Repeats the label of the button that was pressed, so the user confirms the same words.
    QPushButton* use = dialog->addButton(ours ? useOurs_->text() : useTheirs_->text(),
                                         QMessageBox::DestructiveRole);
    use->setObjectName(QStringLiteral("confirmSide"));
    QPushButton* keep = dialog->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepButton"));
    // Losing a side is never what Enter does.
    dialog->setDefaultButton(keep);
    dialog->setEscapeButton(keep);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, use, strategy] {
        // As in askToSave, the member is cleared first. A whole side is then sent with its
        // strategy and no content, whereas a saved result sends "content" together with text_.
        side_ = nullptr;
        if (dialog->clickedButton() != use) return;
        // A press that got through while the assistant started working is refused by the model.
        startResolve(strategy, std::nullopt);
    });
    // Set before updateControls for the same reason as confirm_: the button's first state is
    // reached through this member.
    side_ = dialog;
    updateControls();
    dialog->open();
}

void ConflictResolverSheet::reject() {
    // With no prepared result there is nothing to lose, so the sheet closes without a question.
    if (!hasPreparedResult()) {
        QDialog::reject();
        return;
    }
    askToClose();
}

void ConflictResolverSheet::askToClose() {
    // Another Escape or Cancel while the question is open must not stack a second one.
    if (close_) return;
    const QString title = QStringLiteral("¿Cerrar sin guardar la resolución?");
    auto* dialog = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, this);
    dialog->setObjectName(QStringLiteral("closeResolverDialog"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setTextFormat(Qt::PlainText);
    dialog->setInformativeText(
        QStringLiteral("Se perderán las opciones elegidas y lo que has escrito en «Resultado»."));
    QPushButton* drop =
        dialog->addButton(QStringLiteral("Cerrar sin guardar"), QMessageBox::DestructiveRole);
    drop->setObjectName(QStringLiteral("closeWithoutSaving"));
    QPushButton* keep =
        dialog->addButton(QStringLiteral("Seguir editando"), QMessageBox::RejectRole);
    keep->setObjectName(QStringLiteral("keepEditing"));
    // A second Escape, or Enter at once, keeps the work.
    dialog->setDefaultButton(keep);
    dialog->setEscapeButton(keep);
    connect(dialog, &QMessageBox::finished, this, [this, dialog, drop] {
        close_ = nullptr;
        // Calls the base class directly: the sheet's own reject would still find the prepared
        // result and ask again.
        if (dialog->clickedButton() == drop) QDialog::reject();
    });
    close_ = dialog;
    dialog->open();
}

// Sends the request and returns while the sheet stays open; it closes later, from resolved, if the
// model accepts.
void ConflictResolverSheet::startResolve(const QString& strategy, std::optional<QString> content) {
    resolveFile(QPointer<ConflictResolverSheet>(this), &model_, path_, strategy,
                std::move(content));
}

void ConflictResolverSheet::resolved(bool accepted) {
    // A refused save keeps the sheet, its text and its picks; the alert says why.
    if (accepted) accept();
}

void ConflictResolverSheet::keyPressEvent(QKeyEvent* event) {
    // As in every sheet: Enter is the focused button.
    if (pressFocusedButton(*this, *event)) return;
    // Keys that pressed no button take the usual path, where QDialog turns Escape into reject.
    QDialog::keyPressEvent(event);
}

void ConflictResolverSheet::explain() {
    // Changes nothing in the sheet while waiting, so the user can go on picking and typing; the
    // answer arrives in explained.
    explainFile(QPointer<ConflictResolverSheet>(this), &model_, path_);
}

void ConflictResolverSheet::explained(std::optional<QString> answer) {
    // With no answer an explanation already on screen stays open.
    if (!answer) return;
    // A later answer replaces an earlier one.
    if (answer_) answer_->close();
    auto* sheet = new AIAnswerSheet(*answer, services_, this);
    // Deletes itself on closing, which is how an earlier answer closed above is freed.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    answer_ = sheet;
    sheet->open();
}

}  // namespace lumvane::app

#include "ConflictResolverSheet.moc"
