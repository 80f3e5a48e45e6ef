/*
 * Shows one remembered repository as a card: a clickable face with initial, name, branch or path,
 * badges and last commit, and an options button on top of its corner. The constructor builds the
 * widgets and sets what depends on the stored entry alone; update fills in the rest from the
 * model's summaries and runs again whenever they change. The card has no layout of its own, so it
 * takes its size from the face and places face and button by hand in resizeEvent. Options button
 * and context menu get their entries from the same fillOptions.
 */
#include "Lumvane/UI/Start/RepoCard.h"

#include "Lumvane/UI/Look/ElidedLabel.h"
#include "Lumvane/UI/Look/TextColor.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Badge.h"
#include "Lumvane/UI/Look/IconMenu.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/RelativeDate.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextScale.h"
#include "Lumvane/UI/Parts/Spinner.h"
#include "Lumvane/UI/Start/StartText.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace lumvane::app {

namespace {

constexpr int kPadding = 14;

// Letting mouse events through makes clicks and hovering over the text reach the face, which is
// the button. Plain text format matters because commit subjects and names come from repositories
// and could contain something that looks like markup.
QLabel* plainLabel(QWidget* parent, TextStyle style, QFont::Weight weight) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    followScaledFont(label, style, weight);
    return label;
}

void setSecondary(QWidget* widget) {
    followSecondaryText(widget);
}

// The initial on the name's colour. It draws its letter itself, so it offers no text to
// screen readers: the card's spoken text already holds the name.
class InitialTile : public QWidget {
  public:
    InitialTile(QColor color, QString initial, QWidget* parent)
        : QWidget(parent), color_(std::move(color)) {
        setObjectName(QStringLiteral("repoTile"));
        // The letter lives in a dynamic property, and paintEvent reads it back from there.
        setProperty("initial", initial);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        followScaledFont(this, TextStyle::Callout, QFont::Bold);
        const int side = scaledSize(30, TextScale::shared().factor());
        setFixedSize(side, side);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Runs from a shade 18 % brighter at the top to the plain colour at the bottom.
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, color_.lighter(118));
        gradient.setColorAt(1, color_);
        QPainterPath path;
        path.addRoundedRect(rect(), 8, 8);
        painter.fillPath(path, gradient);
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, property("initial").toString());
    }

  private:
    QColor color_;
};

}  // namespace

// ---- RepoCardFace ---------------------------------------------------------------------------

QSize RepoCardFace::sizeHint() const {
    // RepoCard takes its own size and height from this hint. The fixed size stands in while no
    // layout is installed.
    return layout() ? layout()->sizeHint() : QSize(250, 120);
}

// Without a layout the result is an invalid size, which Qt reads as no recommended minimum.
QSize RepoCardFace::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QSize();
}

void RepoCardFace::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Insetting by half the pen width puts the 1-pixel border on pixel centres and inside the
    // widget: a face 250 wide gets a box from 0.5 to 249.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, 12, 12);
    painter.fillPath(path, lvCard(palette()));
    // A disabled face keeps the neutral border even under the pointer, so a repository that cannot
    // be opened does not look clickable.
    const QColor border = hovering_ && isEnabled()
                              ? withOpacity(lvBlue(), 0.5)
                              : withOpacity(palette().color(QPalette::WindowText), 0.07);
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
}

RepoCardFace::RepoCardFace(QWidget* parent) : QAbstractButton(parent) {
    installLookAccessibility();
}

// The border colour depends on hovering_, hence the repaint here and in leaveEvent. The flag must
// be reset on leaving or the blue border would stay.
void RepoCardFace::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    QWidget::update();
}

void RepoCardFace::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    QWidget::update();
}

// ---- RepoCard -------------------------------------------------------------------------------

RepoCard::RepoCard(const ViewEnvironment& environment, RecentRepo repo, QWidget* parent)
    : QWidget(parent),
      model_(environment.model),
      services_(environment.services),
      repo_(std::move(repo)),
      face_(new RepoCardFace(this)),
      options_(new IconMenu(QStringLiteral("ellipsis"), false, this)),
      tile_(new InitialTile(repositoryColor(repo_.name), tileInitial(repo_.name), face_)),
      branch_(new MiddleElidedLabel(face_)),
      badges_(new QWidget(face_)),
      badgeRow_(new QHBoxLayout(badges_)),
      subject_(plainLabel(face_, TextStyle::Caption1, QFont::Normal)),
      date_(plainLabel(face_, TextStyle::Caption1, QFont::Normal)) {
    // Fixed vertically, so a parent layout gives the card the height of its hint and does not
    // stretch it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    face_->setObjectName(QStringLiteral("repoCard"));
    face_->setCursor(Qt::PointingHandCursor);

    auto* name = plainLabel(face_, TextStyle::Headline, QFont::DemiBold);
    name->setObjectName(QStringLiteral("repoName"));
    name->setText(visibleControls(repo_.name));
    branch_->setObjectName(QStringLiteral("branchLine"));
    branch_->setTextFormat(Qt::PlainText);
    branch_->setAttribute(Qt::WA_TransparentForMouseEvents);
    followScaledFont(branch_, TextStyle::Caption1);
    setSecondary(branch_);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(name);
    titles->addWidget(branch_);
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(tile_);
    top->addLayout(titles, 1);
    // Keeps the titles clear of the options button, which the layout knows nothing about. With the
    // margin of 14 the text ends at least 38 pixels from the right edge; the button ends 10 from
    // it, so one up to 28 wide does not overlap.
    top->addSpacing(24);

    badges_->setObjectName(QStringLiteral("badges"));
    badges_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Reserves the height of the row, so it does not shrink below this while its contents are
    // being swapped.
    badges_->setMinimumHeight(scaledSize(20, TextScale::shared().factor()));
    badgeRow_->setContentsMargins(0, 0, 0, 0);
    badgeRow_->setSpacing(6);

    auto* divider = new QFrame(face_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,60);"));

    subject_->setObjectName(QStringLiteral("lastSubject"));
    date_->setObjectName(QStringLiteral("lastDate"));
    setSecondary(date_);
    // The date takes the spare width and so follows directly after the subject. With zero spacing,
    // the gap between them is the trailing space that update adds to the subject.
    auto* last = new QHBoxLayout;
    last->setSpacing(0);
    last->addWidget(subject_, 0);
    last->addWidget(date_, 1);

    auto* column = new QVBoxLayout(face_);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(10);
    column->addLayout(top);
    column->addWidget(badges_);
    column->addWidget(divider);
    column->addLayout(last);

    // A missing folder disables the face, which blocks opening. The options button belongs to the
    // card, not to the face, so the entry can still be removed from the list.
    face_->setEnabled(repo_.exists);
    face_->setAccessibleDescription(repo_.exists ? QStringLiteral("Abre el repositorio")
                                                 : QString());
    setPlainToolTip(face_,
                    repo_.exists ? repo_.path : QStringLiteral("No se encuentra: ") + repo_.path);
    if (!repo_.exists) {
        // The effect covers the face together with its children, while the options button keeps
        // full strength. The face takes ownership of it.
        auto* fade = new QGraphicsOpacityEffect(face_);
        fade->setOpacity(0.6);
        face_->setGraphicsEffect(fade);
    }
    // Captures the model and a copy of the path, not the card, so the handler stays valid even if
    // opening the repository takes the card down.
    connect(face_, &QAbstractButton::clicked, &model_, [model = &model_, path = repo_.path] {
        // The model's runner reports a failed open in the window's alert.
        model->open(path);
    });

    options_->setObjectName(QStringLiteral("repoCardOptions"));
    options_->setToolTip(QStringLiteral("Opciones del repositorio"));
    options_->setAccessibleName(QStringLiteral("Opciones de ") + repo_.name);
    // The entries are rebuilt before the menu shows; the direct call below makes them exist before
    // the first opening too.
    connect(options_->items(), &QMenu::aboutToShow, this,
            [this] { fillOptions(options_->items()); });
    fillOptions(options_->items());
    // The face fills the whole card, so the button has to lie above it to receive clicks.
    options_->raise();

    // The signal reports later changes; the direct call shows what the model already knows.
    connect(&model_, &AppModel::summariesChanged, this, &RepoCard::update);
    update();
}

// Clears first, so repeated calls on the same menu do not pile up entries. The actions capture
// copies of path and id and do not read the card when triggered.
void RepoCard::fillOptions(QMenu* menu) {
    menu->clear();
    QAction* reveal = menu->addAction(QStringLiteral("Mostrar en el gestor de archivos"), this,
                                      [reveal = services_.revealFolder, path = repo_.path] {
                                          // The callback may be empty, and calling an empty one
                                          // would fail.
                                          if (reveal) reveal(path);
                                      });
    reveal->setEnabled(repo_.exists);
    menu->addAction(QStringLiteral("Quitar de la lista"), &model_,
                    [model = &model_, id = repo_.id] { model->forget(id); });
}

// Hides QWidget::update: called on a card, it refills the contents instead of just scheduling a
// repaint. It can run any number of times, because each part is either overwritten or rebuilt.
void RepoCard::update() {
    // No entry for this id means that nothing has been read yet, which the steps below treat
    // differently from a summary without commits. The summary is copied, so no iterator into the
    // model is kept.
    const auto found = model_.summaries().constFind(repo_.id);
    std::optional<RepoSummary> summary;
    if (found != model_.summaries().constEnd()) summary = *found;

    if (summary && summary->status && summary->status->branch) {
        branch_->setText(visibleControls(*summary->status->branch));
        branch_->setProperty("symbol", QStringLiteral("arrow.triangle.branch"));
    } else {
        branch_->setText(visibleControls(homeRelativePath(repo_.path, QDir::homePath())));
        // Setting an invalid QVariant removes the property, so a symbol from an earlier run does
        // not stay next to the path.
        branch_->setProperty("symbol", QVariant());
    }

    // takeAt hands over the layout item but not its widget, so both are deleted here. The stretch
    // at the end has no widget, and deleting null does nothing.
    while (QLayoutItem* item = badgeRow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<CardBadge> badges = cardBadges(repo_.exists, summary);
    for (const CardBadge& spec : badges) {
        auto* badge = new Badge(
            spec.text, spec.color.isValid() ? spec.color : secondaryColor(palette()), badges_);
        badgeRow_->addWidget(badge);
    }
    // An empty badge list counts as still reading, so the spinner stays until cardBadges returns
    // at least one entry.
    if (badges.isEmpty()) {
        auto* reading = new Spinner(ControlSize::Small, badges_);
        reading->setObjectName(QStringLiteral("readingStatus"));
        reading->setAccessibleName(QStringLiteral("Leyendo estado"));
        badgeRow_->addWidget(reading);
    }
    // The loop above removed the old stretch as well; a new one keeps the badges together at the
    // leading edge.
    badgeRow_->addStretch(1);

    // Works on a copy of the label's palette and changes the text colour alone: normal for a
    // commit subject, secondary for the replacement texts.
    QPalette subjectPalette = subject_->palette();
    if (summary && summary->lastCommit) {
        const Commit& commit = summary->lastCommit->commit;
        subject_->setText(commit.subject + QLatin1Char(' '));
        subjectPalette.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        date_->setText(QStringLiteral("· ") + relativeDate(commit.date));
    } else {
        // With a summary but no commit the card says that there are none yet; without a summary it
        // falls back to when the repository was last opened. The date is cleared so that none from
        // an earlier run remains.
        subject_->setText(summary ? QStringLiteral("Todavía no hay commits")
                                  : QStringLiteral("Abierto ") + relativeDate(repo_.lastOpened));
        subjectPalette.setColor(QPalette::WindowText, secondaryColor(palette()));
        date_->clear();
    }
    subject_->setPalette(subjectPalette);

    face_->setAccessibleName(cardSpokenText(repo_, summary));
    // The card's size hint comes from the face, and no layout of its own passes changes on, so the
    // parent layout has to be told to ask again.
    updateGeometry();
}

// The width plays no part because the labels do not wrap, so the height is the same at any width.
int RepoCard::heightForWidth(int) const {
    return face_->sizeHint().height();
}

QSize RepoCard::sizeHint() const {
    return face_->sizeHint();
}

// Places the button 10 pixels from the top and right edges: in a card 300 wide, a button 28 wide
// starts at 300 - 10 - 28 = 262.
void RepoCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    face_->setGeometry(rect());
    const QSize menu = options_->sizeHint();
    options_->setGeometry(width() - 10 - menu.width(), 10, menu.width(), menu.height());
}

// popup returns at once, so the menu lives on the heap and deletes itself on closing. Accepting
// the event keeps it from going on to the parent widget.
void RepoCard::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("repoCardContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillOptions(menu);
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace lumvane::app
