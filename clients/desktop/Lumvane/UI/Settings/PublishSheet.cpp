/*
 * Stacks five columns in one dialog, one for each state, and shows one at a time. No member stores
 * the state: state() derives it from result_ and info_, showState() turns it into visible columns,
 * and showForm() refreshes what depends on the typed name, the privacy box and the errors.
 * loadNow() and publishNow() are coroutines that wait for the model, so after each wait they check
 * that the sheet still exists before touching a member. While publishing_ is true a second
 * publish() is refused and reject() cancels the work instead of closing.
 */
#include "Lumvane/UI/Settings/PublishSheet.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/Keychain.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Parts/ScreenParts.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Parts/WebAddress.h"
#include "Lumvane/UI/Settings/GitHubConnect.h"
#include "Lumvane/UI/Settings/PaneParts.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// Both are compared with PublishInfo::blocker. Before publishing, only kNoAccount has a column of
// its own and kHasRemote counts as Blocked like other blockers; publishNow() looks for kHasRemote
// after a failure.
const QString kNoAccount = QStringLiteral("noAccount");
const QString kHasRemote = QStringLiteral("hasRemote");

// These labels show messages that come from outside the sheet, so the format is fixed to plain
// text; by default a QLabel would render text that looks like markup.
QLabel* redCaption(const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    followScaledFont(label, TextStyle::Caption1);
    followAccentText(label, lvRed());
    return label;
}

// Without a value the text and the accessible name are emptied too, so an old error does not
// linger in the hidden label.
void showText(QLabel* label, const std::optional<QString>& text) {
    label->setText(text.value_or(QString()));
    label->setAccessibleName(text.value_or(QString()));
    label->setVisible(text.has_value());
}

// The layout is always a QVBoxLayout, and the static_casts on these columns' layouts in the
// constructor and in showState() rely on it.
QWidget* stateColumn(QWidget* parent, const QString& name) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    auto* lines = new QVBoxLayout(widget);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(14);
    return widget;
}

}  // namespace

// For user "ana", an empty name and a private repository the text is "Se creará ", the host,
// "/ana/… (solo lo verás tú) y se subirá la rama actual."; the ellipsis holds the place until a
// name is typed.
QString publishSummary(const QString& user, const QString& name, bool isPrivate) {
    return QStringLiteral("Se creará ") + QString::fromUtf8(kGitHubHost) + u'/' + user + u'/' +
           (name.isEmpty() ? QStringLiteral("…") : name) + u' ' +
           (isPrivate ? QStringLiteral("(solo lo verás tú)") : QStringLiteral("(público)")) +
           QStringLiteral(" y se subirá la rama actual.");
}

// Members are initialised in the order the class declares them, whatever the order here. A column
// must therefore stay declared before the widgets that take it as parent, such as form_ before
// name_ and progress_ before stage_. finished_ is set only in the body, before showState() can use
// it.
PublishSheet::PublishSheet(const ViewEnvironment& environment, QWidget* parent)
    : SheetFrame(14, parent),
      model_(environment.model),
      services_(environment.services),
      loading_(stateColumn(this, QStringLiteral("publishLoading"))),
      noAccount_(stateColumn(this, QStringLiteral("publishNoAccount"))),
      blocked_(stateColumn(this, QStringLiteral("publishBlocked"))),
      blockedText_(secondaryText(QString(), blocked_)),
      form_(stateColumn(this, QStringLiteral("publishForm"))),
      published_(stateColumn(this, QStringLiteral("publishPublished"))),
      publishedText_(nullptr),
      fields_(new QFormLayout),
      name_(new QLineEdit(form_)),
      nameErrorLabel_(redCaption(QStringLiteral("publishNameError"), form_)),
      description_(new QLineEdit(form_)),
      private_(new QCheckBox(QStringLiteral("Privado"), form_)),
      summary_(new QLabel(form_)),
      errorLabel_(redCaption(QStringLiteral("publishError"), form_)),
      progress_(new QWidget(form_)),
      stage_(new QLabel(progress_)),
      confirm_(new QPushButton(QStringLiteral("Publicar"), form_)) {
    setObjectName(QStringLiteral("publishSheet"));
    setWindowTitle(QStringLiteral("Publicar en GitHub"));
    setFixedWidth(480);
    column()->addWidget(heading(QStringLiteral("Publicar en GitHub"), this));

    // Loading, and when the information cannot be read: a spinner, and a way out.
    auto* spinner = new Spinner(ControlSize::Regular, loading_);
    spinner->setObjectName(QStringLiteral("publishSpinner"));
    spinner->setAccessibleName(QStringLiteral("Cargando"));
    loading_->layout()->addWidget(spinner);
    // The alignment is looked up by widget, so the spinner has to be in the layout already.
    static_cast<QVBoxLayout*>(loading_->layout())->setAlignment(spinner, Qt::AlignHCenter);
    loading_->layout()->addWidget(closingRow(QStringLiteral("Cerrar"), loading_));
    column()->addWidget(loading_);

    noAccount_->layout()->addWidget(
        secondaryText(QStringLiteral("Conecta tu cuenta de GitHub para publicar este "
                                     "repositorio en ella."),
                      noAccount_));
    // This row sits at index 1 only until showState() inserts the connection controls there and
    // pushes it down to 2.
    noAccount_->layout()->addWidget(closingRow(QStringLiteral("Cancelar"), noAccount_));
    column()->addWidget(noAccount_);

    blockedText_->setObjectName(QStringLiteral("publishBlocker"));
    blocked_->layout()->addWidget(blockedText_);
    blocked_->layout()->addWidget(closingRow(QStringLiteral("Cerrar"), blocked_));
    column()->addWidget(blocked_);

    // The form.
    fields_->setContentsMargins(0, 0, 0, 0);
    name_->setObjectName(QStringLiteral("publishName"));
    name_->setAccessibleName(QStringLiteral("Nombre"));
    followScaledFont(name_, TextStyle::Body);
    fields_->addRow(QStringLiteral("Nombre"), name_);
    // This is row 1 of the form, and showForm() shows and hides it by that number. A row added
    // above it would make showForm() hide the wrong one.
    fields_->addRow(QString(), nameErrorLabel_);
    description_->setObjectName(QStringLiteral("publishDescription"));
    description_->setAccessibleName(QStringLiteral("Descripción (opcional)"));
    followScaledFont(description_, TextStyle::Body);
    fields_->addRow(QStringLiteral("Descripción (opcional)"), description_);
    private_->setObjectName(QStringLiteral("publishPrivate"));
    private_->setAccessibleName(QStringLiteral("Privado"));
    // Set before toggled() is connected, so the default does not run showForm() on a half-built
    // sheet.
    private_->setChecked(true);
    followScaledFont(private_, TextStyle::Body);
    fields_->addRow(QString(), private_);
    // addRow() makes the labels itself from the texts, so the layout is the only way to reach
    // them. Rows added with an empty text have no label, hence the checks.
    for (int row = 0; row < fields_->rowCount(); ++row) {
        if (auto* item = fields_->itemAt(row, QFormLayout::LabelRole))
            if (QWidget* label = item->widget()) followScaledFont(label, TextStyle::Body);
    }
    static_cast<QVBoxLayout*>(form_->layout())->addLayout(fields_);

    summary_->setObjectName(QStringLiteral("publishSummary"));
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    followScaledFont(summary_, TextStyle::Caption1);
    followSecondaryText(summary_);
    form_->layout()->addWidget(summary_);
    form_->layout()->addWidget(errorLabel_);

    auto* actions = new QHBoxLayout;
    progress_->setObjectName(QStringLiteral("publishProgress"));
    auto* progressRow = new QHBoxLayout(progress_);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->setSpacing(6);
    auto* small = new Spinner(ControlSize::Small, progress_);
    small->setAccessibleName(QStringLiteral("Publicando…"));
    progressRow->addWidget(small);
    stage_->setObjectName(QStringLiteral("publishStage"));
    stage_->setTextFormat(Qt::PlainText);
    followScaledFont(stage_, TextStyle::Caption1);
    followSecondaryText(stage_);
    progressRow->addWidget(stage_);
    actions->addWidget(progress_);
    actions->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), form_);
    cancel->setObjectName(QStringLiteral("publishCancel"));
    // Buttons in a dialog are auto-default unless told otherwise. With this off, Enter goes to the
    // default button that showState() picks and not to this one.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &PublishSheet::reject);
    actions->addWidget(cancel);
    confirm_->setObjectName(QStringLiteral("publishConfirm"));
    auto* style = new ScaledButtonStyle(new BorderedProminentStyle(lvBlue()));
    // setStyle() does not take ownership of the style; as a child of the button it is deleted
    // along with it.
    style->setParent(confirm_);
    confirm_->setStyle(style);
    connect(confirm_, &QPushButton::clicked, this, &PublishSheet::publish);
    actions->addWidget(confirm_);
    static_cast<QVBoxLayout*>(form_->layout())->addLayout(actions);
    column()->addWidget(form_);

    // Published.
    auto* done =
        new StatusLine(QStringLiteral("checkmark.circle.fill"), QString(), lvGreen(), published_);
    // The label belongs to the status line. Its text stays empty until showState() has a result_
    // to show.
    publishedText_ = done->textLabel();
    publishedText_->setObjectName(QStringLiteral("publishDone"));
    published_->layout()->addWidget(done);
    auto* doneRow = new QHBoxLayout;
    doneRow->addStretch(1);
    auto* open = new QPushButton(QStringLiteral("Abrir en GitHub"), published_);
    open->setObjectName(QStringLiteral("publishOpen"));
    open->setAutoDefault(false);
    connect(open, &QPushButton::clicked, this, [this] {
        // A missing result or an address that strict parsing rejects opens nothing.
        if (!result_) return;
        const QUrl address(result_->url, QUrl::StrictMode);
        if (address.isValid()) openWebAddress(services_, address);
    });
    doneRow->addWidget(open);
    finished_ = new QPushButton(QStringLiteral("Listo"), published_);
    finished_->setObjectName(QStringLiteral("publishFinished"));
    connect(finished_, &QPushButton::clicked, this, &QDialog::accept);
    doneRow->addWidget(finished_);
    static_cast<QVBoxLayout*>(published_->layout())->addLayout(doneRow);
    column()->addWidget(published_);

    // textChanged also fires for setText(), so the name suggested by loadNow() refreshes the
    // summary and the button just as typing does.
    connect(name_, &QLineEdit::textChanged, this, &PublishSheet::showForm);
    connect(private_, &QCheckBox::toggled, this, &PublishSheet::showForm);
    connect(&model_, &AppModel::progressChanged, this, &PublishSheet::showStage);
    // A connection made in the embedded controls turns "noAccount" into the form.
    connect(&model_, &AppModel::githubUserChanged, this, &PublishSheet::load);
    // Has to come last: it hides every column but the spinner's and reads widgets made all through
    // this constructor.
    showState();
}

// The button goes through the overridden reject(), so it obeys the same rule as Escape.
QWidget* PublishSheet::closingRow(const QString& title, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addStretch(1);
    auto* button = new QPushButton(title, row);
    button->setObjectName(QStringLiteral("closeButton"));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, &PublishSheet::reject);
    line->addWidget(button);
    return row;
}

// Null in every state but NoAccount, because showState() clears the pointer on leaving it.
GitHubConnect* PublishSheet::connectControls() const {
    return connect_;
}

// The order of the tests is the priority. A result wins over everything, so a reload after
// publishing cannot bring the form back. Without info_ the sheet counts as loading, also when the
// last request gave nothing. NoAccount is itself a blocker and so must be tested before the
// general case.
PublishSheet::State PublishSheet::state() const {
    if (result_) return State::Published;
    if (!info_) return State::Loading;
    if (info_->blocker == kNoAccount) return State::NoAccount;
    if (info_->blocker) return State::Blocked;
    return State::Form;
}

// Show events can come more than once in a dialog's life, for instance when its window is
// restored. Only the first one starts a load.
void PublishSheet::showEvent(QShowEvent* event) {
    SheetFrame::showEvent(event);
    if (loadStarted_) return;
    loadStarted_ = true;
    load();
}

void PublishSheet::load() {
    startAction([this] { return loadNow(); });
}

// Each load takes its own number: if a second one starts while the first waits, they hold 1 and 2
// and loadGeneration_ is 2, so the answer to 1 is dropped whichever arrives first.
QCoro::Task<void> PublishSheet::loadNow() {
    const QPointer<PublishSheet> self(this);
    AppModel* model = &model_;
    const quint64 generation = ++loadGeneration_;
    const std::optional<PublishInfo> info = co_await model->publishInfo();
    // self is tested first because reading loadGeneration_ needs a living sheet.
    if (!self || generation != loadGeneration_) co_return;
    // A name the user typed is never replaced.
    if (name_->text().isEmpty() && info) name_->setText(info->suggestedName);
    // An empty answer replaces the old info_ too, so a form on screen goes back to the spinner.
    // showState() then rewrites the summary, which setText() above may have refreshed with the
    // previous user.
    info_ = info;
    showState();
}

void PublishSheet::publish() {
    // Checked here as well as through the button's enabled state, because publish() is public and
    // can be called without a click.
    if (publishing_ || withoutEdgeBlanks(name_->text()).isEmpty() || state() != State::Form) return;
    error_.reset();
    nameError_.reset();
    // Set before the coroutine is started, so a second call returns at the guard and showForm()
    // already draws the sheet as busy.
    publishing_ = true;
    showForm();
    startAction([this] { return publishNow(); });
}

QCoro::Task<void> PublishSheet::publishNow() {
    const QPointer<PublishSheet> self(this);
    AppModel* model = &model_;
    // The three values are read once, before the wait: only the confirm button is disabled during
    // publishing, so the fields may change meanwhile.
    const QString name = withoutEdgeBlanks(name_->text());
    const QString description = withoutEdgeBlanks(description_->text());
    const bool isPrivate = private_->isChecked();
    const auto published = co_await model->publish(name, description, isPrivate);
    if (!self) co_return;
    if (published.ok()) {
        result_ = published.value();
        publishing_ = false;
        showState();
        co_return;
    }
    if (const AgentError* failure = asAgentError(published.error())) {
        const AgentError shown = *failure;
        // The engine may have failed after the remote was already created, so its view of the
        // repository is asked for again. publishing_ stays true during this second wait, which
        // keeps the sheet from closing or starting another attempt.
        const std::optional<PublishInfo> after = co_await model->publishInfo();
        if (!self) co_return;
        publishing_ = false;
        if (after && after->blocker == kHasRemote) {
            // The repository has its remote now: the window's alert tells what went wrong.
            done(QDialog::Rejected);
            // Uses the local pointer and the local copy of the error, so nothing here reads the
            // sheet after done().
            model->setError(shown);
            co_return;
        }
        // A taken remote name is shown beside the name field and other engine errors under the
        // form. A cancellation was the user's own wish, so it shows nothing.
        if (shown.kind == QStringLiteral("REMOTE_EXISTS")) {
            nameError_ = shown.message;
        } else if (shown.kind != QStringLiteral("CANCELLED")) {
            error_ = shown.message;
        }
    } else {
        // Every path that leaves the sheet open must clear publishing_, or reject() would go on
        // cancelling and never close it.
        publishing_ = false;
        error_ = describe(published.error());
    }
    showState();
}

// The flag is left alone here: publishNow() clears it once the cancelled operation has answered,
// and from then on reject() closes the sheet.
void PublishSheet::reject() {
    if (publishing_) {
        model_.cancelProgress();
        return;
    }
    SheetFrame::reject();
}

void PublishSheet::showState() {
    const State now = state();
    loading_->setVisible(now == State::Loading);
    if (now == State::NoAccount) {
        // Each time the sheet turns to "noAccount", the controls start afresh.
        if (!connect_) {
            connect_ = new GitHubConnect(model_, services_, noAccount_);
            // Index 1 lies between the explanation at 0 and the row with the closing button.
            static_cast<QVBoxLayout*>(noAccount_->layout())->insertWidget(1, connect_);
        }
    } else if (connect_) {
        // Hidden at once because deleteLater() waits for the event loop. Deleting directly would
        // be risky, since the change of state may have started in these very controls.
        connect_->hide();
        connect_->deleteLater();
        connect_ = nullptr;
    }
    noAccount_->setVisible(now == State::NoAccount);
    if (now == State::Blocked) {
        blockedText_->setText(
            info_->message.value_or(QStringLiteral("No se puede publicar este repositorio.")));
        blockedText_->setAccessibleName(blockedText_->text());
    }
    blocked_->setVisible(now == State::Blocked);
    form_->setVisible(now == State::Form);
    if (now == State::Published) {
        QString shown = result_->url;
        // Shortens only the text on screen; "Abrir en GitHub" still uses the full address in
        // result_.
        shown.remove(QStringLiteral("https://"));
        publishedText_->setText(QStringLiteral("Publicado en ") + shown);
        publishedText_->setAccessibleName(publishedText_->text());
    }
    published_->setVisible(now == State::Published);
    // One default action at a time: a dialog keeps only the last button made default.
    if (now == State::Form) confirm_->setDefault(true);
    if (now == State::Published) finished_->setDefault(true);
    // Runs in every state, not just Form, because its adjustSize() also fits the sheet to the
    // column just shown.
    showForm();
}

void PublishSheet::showForm() {
    const QString typed = name_->text();
    const QString user = info_ ? info_->username.value_or(QString()) : QString();
    summary_->setText(publishSummary(user, typed, private_->isChecked()));
    summary_->setAccessibleName(summary_->text());
    fields_->setRowVisible(1, nameError_.has_value());
    showText(nameErrorLabel_, nameError_);
    showText(errorLabel_, error_);
    progress_->setVisible(publishing_);
    // A name made only of blanks leaves the button disabled, in line with the guard in publish().
    confirm_->setEnabled(!publishing_ && !withoutEdgeBlanks(typed).isEmpty());
    showStage();
    // Comes after all texts and visibilities are set. The width is fixed, so only the height
    // follows.
    adjustSize();
}

// Runs on each progress change and from showForm(). Before the engine has named a stage, or when
// the name is empty, the general text stands in.
void PublishSheet::showStage() {
    const std::optional<ProgressInfo>& progress = model_.progress();
    stage_->setText(progress && !progress->stage.isEmpty() ? progress->stage
                                                           : QStringLiteral("Publicando…"));
}

}  // namespace lumvane::app
