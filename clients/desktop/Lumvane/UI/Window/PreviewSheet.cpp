/*
 * Shows a pending operation to the user before it runs, and runs it only on confirmation. The
 * constructor takes its own copy of the pending preview and builds the sheet from top to bottom:
 * header, count pills, warnings, lists, optional acknowledgement box and buttons. Later steps rely
 * on earlier ones, since the confirm button is wired to the acknowledgement box only if that box
 * already exists. Either button closes the dialog, and its finished signal clears the model's
 * pending preview. Confirming then hands the model a copy of the operation, taken before the sheet
 * closed.
 */
#include "Lumvane/UI/Window/PreviewSheet.h"

#include "Lumvane/AddressSecrets.h"
#include "Lumvane/AppModel.h"
#include "Lumvane/PushTarget.h"
#include "Lumvane/UI/Look/Avatar.h"
#include "Lumvane/UI/Look/BorderedProminentStyle.h"
#include "Lumvane/UI/Look/ElidedLabel.h"
#include "Lumvane/UI/Look/FlowLayout.h"
#include "Lumvane/UI/Look/Palette.h"
#include "Lumvane/UI/Look/PlainText.h"
#include "Lumvane/UI/Look/ScaledButtonStyle.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Look/Symbols.h"
#include "Lumvane/UI/Look/TextColor.h"
#include "Lumvane/UI/Look/TextScale.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

// QLabel guesses the format by default, so a commit subject such as "<b>fix</b>" would be drawn as
// bold text. Forcing plain text shows names, paths and subjects literally.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void makeSecondary(QLabel* label) {
    followSecondaryText(label);
}

void makeColoured(QLabel* label, const QColor& color) {
    followAccentText(label, color);
}

// A scroll area no taller than `maximum` around a column of rows, named for assistive
// technology by its section's title. It takes the keyboard focus only when it has something to
// scroll.
QScrollArea* boundedScroll(QWidget* content, int maximum, const QString& name, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    content->adjustSize();
    // The height is fixed once, from the content as it is now, so the rows must be in place before
    // the call. With a maximum of 110, rows 60 high give an area of 60, and rows 300 high give 110
    // and a scroll bar.
    scroll->setFixedHeight(std::min(maximum, content->sizeHint().height()));
    scroll->setAccessibleName(name);
    if (content->sizeHint().height() <= maximum) scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

}  // namespace

RiskLook riskLook(OperationPreview::Risk risk) {
    switch (risk) {
        case OperationPreview::Risk::None:
            return {QStringLiteral("checkmark.circle"), lvBlue()};
        case OperationPreview::Risk::Low:
            return {QStringLiteral("info.circle"), lvBlue()};
        case OperationPreview::Risk::Medium:
            return {QStringLiteral("exclamationmark.triangle"), lvOrange()};
        case OperationPreview::Risk::High:
            return {QStringLiteral("exclamationmark.octagon"), lvRed()};
    }
    // Reached only by a value outside the four cases. It gives an empty symbol name and an invalid
    // colour.
    return {};
}

QString pushDestinationText(const Remote& remote) {
    // The secrets are hidden in the address as written, and only then are control characters made
    // visible. In the other order the hiding would work on text that had already been altered.
    return QStringLiteral("Se enviarán a ") + visibleControls(remote.name) + QStringLiteral(" (") +
           visibleControls(hideAddressSecrets(pushAddress(remote))) + u')';
}

TintedFrame::TintedFrame(const QColor& color, QWidget* parent) : QFrame(parent), color_(color) {}

void TintedFrame::paintEvent(QPaintEvent* event) {
    {
        // The inner block ends this painter before the base class paints, because a widget can
        // have only one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(color_, 0.1));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    QFrame::paintEvent(event);
}

PreviewSheet::PreviewSheet(AppModel& model, PendingPreview pending, QWidget* parent)
    : SheetFrame(16, parent), model_(model), pending_(std::move(pending)) {
    setObjectName(QStringLiteral("previewSheet"));
    // Read from the member, not from the parameter: the parameter has been moved from by now.
    const OperationPreview& preview = pending_.preview;
    setWindowTitle(preview.title);

    // Header: the risk icon beside the title and summary.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    const RiskLook look = riskLook(preview.risk);
    riskIcon_ = new SymbolView(look.symbol, this);
    riskIcon_->setObjectName(QStringLiteral("riskIcon"));
    riskIcon_->setTint(look.color);
    riskIcon_->setPixelSize(scaledSize(28, TextScale::shared().factor()));
    header->addWidget(riskIcon_, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(heading(preview.title, this));
    titles->addWidget(secondaryText(preview.summary, this));
    // The remote is optional. Without one no label is made, and destination_ stays null for
    // callers to check.
    if (pending_.remote) {
        destination_ = new ElidedLabel(pushDestinationText(*pending_.remote), Qt::ElideRight, this);
        destination_->setObjectName(QStringLiteral("pushDestination"));
        followSecondaryText(destination_);
        titles->addWidget(destination_);
    }
    header->addLayout(titles, 1);
    column()->addLayout(header);

    addPills();

    for (const QString& warning : preview.warnings) {
        // The look depends on whether the operation can proceed, not on the single warning. Two
        // warnings on a blocked operation are both red with an octagon, and on an allowed one both
        // are blue with an info mark.
        const QColor color = preview.canProceed ? lvBlue() : lvRed();
        auto* row = new TintedFrame(color, this);
        row->setObjectName(QStringLiteral("warning"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(10, 10, 10, 10);
        auto* icon = new SymbolView(preview.canProceed ? QStringLiteral("info.circle")
                                                       : QStringLiteral("exclamationmark.octagon"),
                                    row);
        icon->setTint(color);
        icon->setTextStyle(TextStyle::Callout);
        auto* text = plainLabel(warning, row);
        text->setWordWrap(true);
        followScaledFont(text, TextStyle::Callout);
        layout->addWidget(icon, 0, Qt::AlignTop);
        layout->addWidget(text, 1);
        column()->addWidget(row);
    }

    // The conflicts have three states: unset shows neither pill nor list, an empty list shows a
    // pill with 0 and no list, and a filled one shows both.
    if (preview.conflicts && !preview.conflicts->isEmpty()) {
        addList(QStringLiteral("Archivos con posibles conflictos"), *preview.conflicts, lvOrange());
    }
    if (!preview.commits.isEmpty()) addCommits();
    if (!preview.files.isEmpty()) {
        addList(QStringLiteral("Archivos afectados"), preview.files, QColor());
    }

    // A blocked operation gets no box even if it could lose work, since there is no confirm button
    // for it to unlock.
    if (preview.dataLoss && preview.canProceed) {
        acknowledged_ = new QCheckBox(
            QStringLiteral("Entiendo que esta acción puede hacerme perder trabajo"), this);
        acknowledged_->setObjectName(QStringLiteral("acknowledge"));
        column()->addWidget(acknowledged_);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // When the operation is blocked confirm_ stays null and the sheet can only be dismissed, so
    // nothing leads to confirmNow().
    if (preview.canProceed) {
        confirm_ = new QPushButton(pending_.confirmTitle, this);
        confirm_->setObjectName(QStringLiteral("confirmButton"));
        const QColor tint = pending_.destructive ? lvRed() : lvBlue();
        auto* style = new ScaledButtonStyle(new BorderedProminentStyle(tint));
        // setStyle() does not take ownership. As a child of the button the style lives as long as
        // the button uses it and is deleted with it.
        style->setParent(confirm_);
        confirm_->setStyle(style);
        confirm_->setProperty("tint", tint);
        confirm_->setProperty("destructive", pending_.destructive);
        // Return presses it only while it is shown and enabled; no other button takes Return.
        confirm_->setAutoDefault(false);
        confirm_->setDefault(true);
        // With a possible data loss the button starts disabled, matching the box, which starts
        // unchecked.
        confirm_->setEnabled(!preview.dataLoss);
        if (acknowledged_) {
            // The checked state is passed straight on as the enabled state, so clearing the box
            // again disables the button again.
            connect(acknowledged_, &QCheckBox::toggled, confirm_, &QPushButton::setEnabled);
        }
        connect(confirm_, &QPushButton::clicked, this, &PreviewSheet::confirmNow);
        buttons->addWidget(confirm_);
    }
    column()->addLayout(buttons);

    // A risky sheet opens on «Cancelar», whatever Qt would give the focus to (the default
    // button, when the first Tab stop is a push button).
    cancel_->setFocus(Qt::OtherFocusReason);

    // The sheet is bound to the model's pending preview: closing it clears that.
    connect(this, &QDialog::finished, &model_, [model = &model_, id = pending_.id] {
        // The id is compared so that only this sheet's own preview is cleared. If the sheet for id
        // 4 closes when the model already holds id 5, the newer one stays. The lambda captures the
        // model and the id by value and so never reads the sheet.
        if (model->pending() && model->pending()->id == id) model->setPending(std::nullopt);
    });
}

// Adds one pill for each figure there is to show. Commits and files need a count of at least 1,
// while conflicts are shown at 0 too, provided they were worked out.
void PreviewSheet::addPills() {
    const OperationPreview& preview = pending_.preview;
    // The pills go on to a second row where a large text makes them wider than the sheet.
    auto* row = new FlowLayout(10);
    auto pill = [this, row](const QString& name, const QString& symbol, const QColor& color,
                            qint64 count, const QString& label) {
        auto* frame = new TintedFrame(color, this);
        frame->setObjectName(name);
        // The frame carries number and label as one name, such as "3 archivo(s)", because they are
        // drawn by two separate labels.
        frame->setAccessibleName(QString::number(count) + u' ' + label);
        auto* layout = new QHBoxLayout(frame);
        layout->setContentsMargins(10, 6, 10, 6);
        layout->setSpacing(6);
        auto* icon = new SymbolView(symbol, frame);
        icon->setTint(color);
        auto* number = plainLabel(QString::number(count), frame);
        number->setObjectName(QStringLiteral("count"));
        followScaledFont(number, TextStyle::Headline);
        auto* text = plainLabel(label, frame);
        makeSecondary(text);
        layout->addWidget(icon);
        layout->addWidget(number);
        layout->addWidget(text);
        row->addWidget(frame);
    };
    // The figure comes from commitCount, not from the length of the commit list. A count of 12
    // with an empty list still shows the pill, though the constructor then adds no commit section.
    if (preview.commitCount >= 1) {
        pill(QStringLiteral("commitPill"), QStringLiteral("point.3.connected.trianglepath.dotted"),
             lvViolet(), preview.commitCount, QStringLiteral("commit(s)"));
    }
    if (preview.fileCount >= 1) {
        pill(QStringLiteral("filePill"), QStringLiteral("doc.on.doc"), lvBlue(), preview.fileCount,
             QStringLiteral("archivo(s)"));
    }
    if (preview.conflicts) {
        // No conflict is nothing to warn of: a plain mark in the secondary colour, no triangle.
        const qint64 count = preview.conflicts->size();
        pill(QStringLiteral("conflictPill"),
             count > 0 ? QStringLiteral("exclamationmark.triangle")
                       : QStringLiteral("checkmark.circle"),
             count > 0 ? lvOrange() : secondaryColor(palette()), count,
             QStringLiteral("conflicto(s)"));
    }
    if (row->isEmpty()) {
        // The layout joins the column only at the end of this method, so here nothing owns it yet
        // and it has to be deleted by hand.
        delete row;
        return;
    }
    column()->addLayout(row);
}

// An invalid colour draws the items in the primary colour.
void PreviewSheet::addList(const QString& title, const QStringList& items, const QColor& color) {
    auto* section = new QVBoxLayout;
    section->setSpacing(4);
    auto* heading = plainLabel(title, this);
    followScaledFont(heading, TextStyle::Headline);
    section->addWidget(heading);
    // Made without a parent: the scroll area takes ownership of it in boundedScroll().
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(3);
    for (const QString& item : items) {
        auto* line = plainLabel(item, content);
        followScaledFont(line, TextStyle::Callout, QFont::Normal, [](QFont& font) {
            // The hint makes Qt look for another fixed-pitch font where no family called
            // "monospace" is installed.
            font.setStyleHint(QFont::Monospace);
            font.setFamily(QStringLiteral("monospace"));
        });
        // Items can be selected for copying. Selection by mouse alone gives a label focus on click
        // but not by Tab, so a long list adds no Tab stops.
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (color.isValid()) makeColoured(line, color);
        list->addWidget(line);
    }
    section->addWidget(boundedScroll(content, 110, title, this));
    column()->addLayout(section);
}

// Lists the commits the preview carries, each as avatar, subject and short hash, in the order
// given. The caller has checked that there is at least one.
void PreviewSheet::addCommits() {
    auto* section = new QVBoxLayout;
    section->setSpacing(6);
    auto* heading = plainLabel(QStringLiteral("Commits"), this);
    followScaledFont(heading, TextStyle::Headline);
    section->addWidget(heading);
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    for (const Commit& commit : pending_.preview.commits) {
        auto* row = new QHBoxLayout;
        row->addWidget(new Avatar(commit.author, commit.email, 20, content));
        auto* subject = plainLabel(commit.subject, content);
        // The minimum of 1 and the Ignored policy let the subject become narrower than its text.
        // Otherwise a long subject would widen the row and push the hash out of view, as the area
        // has no horizontal scroll bar.
        subject->setMinimumWidth(1);
        subject->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(subject, 1);
        // Only the first seven characters are shown: "3f9c2ab81d" becomes "3f9c2ab". A shorter
        // value is shown whole.
        auto* sha = plainLabel(commit.sha.left(7), content);
        followScaledFont(sha, TextStyle::Caption1, QFont::Normal, [](QFont& font) {
            font.setStyleHint(QFont::Monospace);
            font.setFamily(QStringLiteral("monospace"));
        });
        makeSecondary(sha);
        row->addWidget(sha);
        list->addLayout(row);
    }
    section->addWidget(boundedScroll(content, 140, QStringLiteral("Commits"), this));
    column()->addLayout(section);
}

// Runs on a click of the confirm button, which exists only for an operation that can proceed and
// is enabled only once any data loss is acknowledged.
void PreviewSheet::confirmNow() {
    // The sheet goes first; the operation runs after it and reports through the main window.
    const PendingPreview pending = pending_;
    AppModel* model = &model_;
    // accept() emits finished, and its handler clears the model's pending preview, so the
    // operation must be passed on from the local copy. After this call only locals are used, which
    // keeps the last step valid even if closing leads to the sheet's destruction.
    accept();
    model->confirm(pending);
}

}  // namespace lumvane::app
