/*
 * Builds a display-only pane in the constructor: a header with icon, name and tagline, then one
 * labelled row each for version, engine and author. The version and author rows keep the text they
 * get at construction. The engine row starts as a dash and is rewritten by showEngine, which runs
 * once at the end of the constructor and again whenever the model emits helloChanged.
 */
#include "Lumvane/UI/Settings/AboutSettings.h"

#include "Lumvane/AppModel.h"
#include "Lumvane/UI/Look/Accessibility.h"
#include "Lumvane/UI/Look/ScaledFont.h"
#include "Lumvane/UI/Parts/AppIcon.h"
#include "Lumvane/UI/Settings/PaneParts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace lumvane::app {
namespace {

constexpr int kIconSide = 64;
const QString kNone = QStringLiteral("—");

}  // namespace

AboutSettings::AboutSettings(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      icon_(new QLabel(this)),
      version_(nullptr),
      engine_(nullptr),
      author_(nullptr) {
    setObjectName(QStringLiteral("aboutSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    icon_->setObjectName(QStringLiteral("appIcon"));
    icon_->setFixedSize(kIconSide, kIconSide);
    // The pixmap is requested at the screen's pixel ratio to stay sharp: at a ratio of 2, the
    // 64-unit square asks for 128 pixels a side.
    icon_->setPixmap(appIcon().pixmap(QSize(kIconSide, kIconSide), devicePixelRatioF()));
    icon_->setAccessibleName(QStringLiteral("Lumvane"));
    header->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    auto* name = new HeadingLabel(QStringLiteral("Lumvane"), this);
    followScaledFont(name, TextStyle::Title2, QFont::Normal, [](QFont& f) { f.setBold(true); });
    texts->addWidget(name);
    QLabel* tagline =
        paneNote(QStringLiteral("Git sin miedo, con ayuda de IA."), TextStyle::Body, this);
    tagline->setWordWrap(false);
    texts->addWidget(tagline);
    header->addLayout(texts, 1);
    column->addLayout(header);

    const QString version = QCoreApplication::applicationVersion();
    version_ =
        new LabelledRow(QStringLiteral("Versión"), version.isEmpty() ? kNone : version, this);
    version_->setObjectName(QStringLiteral("appVersion"));
    column->addWidget(version_);
    engine_ = new LabelledRow(QStringLiteral("Motor"), kNone, this);
    engine_->setObjectName(QStringLiteral("engineVersion"));
    column->addWidget(engine_);
    author_ = new LabelledRow(QStringLiteral("Realizado por"),
                              QStringLiteral("El equipo de Lumvane"), this);
    author_->setObjectName(QStringLiteral("author"));
    column->addWidget(author_);

    connect(&model_, &AppModel::helloChanged, this, &AboutSettings::showEngine);
    // The signal reports later changes only, so a hello the model already holds has to be shown
    // here, once engine_ exists.
    showEngine();
}

void AboutSettings::showEngine() {
    const std::optional<Hello>& hello = model_.hello();
    // With agentVersion "1.4.0" and apiVersion 3 the row reads "Lumvane Agent 1.4.0 · API 3". When
    // the model holds no hello, the row returns to the dash.
    engine_->setValue(hello
                          ? QStringLiteral("Lumvane Agent ") + hello->agentVersion +
                                QStringLiteral(" \u00b7 API ") + QString::number(hello->apiVersion)
                          : kNone);
}

}  // namespace lumvane::app
