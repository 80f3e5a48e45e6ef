#pragma once

// The assistant's outside world for app tests: the engine's scripted fake of the assistant's
// service on 127.0.0.1, and the pinned claude program that talks to it.
//
//     testing::Sandbox sandbox;
//     testing::AssistantFake fake(sandbox);
//     fake.addScenario("mi-escenario", R"({"steps": [...]})");
//     ... send "[escenario:mi-escenario] hola" as the chat's first message ...
//
// A conversation whose first user message carries [escenario:NAME] plays NAME.json from the
// scenario folder, else from agent/tests/fakes/scenarios; any other request gets the fixed
// reply. Link the test with lumvane_test_support (the engine's fakes) and skip it when
// programInstalled() is false.

#include <QFileInfo>
#include <QList>
#include <QString>

#include <string>

#include "Lumvane/Agent/ClaudeModels.h"
#include "apptesting/Sandbox.h"
#include "testing/fake_service.h"

namespace lumvane::app::testing {

class AssistantFake {
  public:
    // Starts the fake and points the sandbox's environment at it: the engine and the program it
    // runs are started afterwards and inherit it.
    explicit AssistantFake(Sandbox& sandbox, const std::string& reply = "listo")
        : scenarios_(sandbox.folder(QStringLiteral("escenarios"))),
          log_(sandbox.root() + QStringLiteral("/servicio.jsonl")),
          service_("claude_service.py", {reply, log_.toStdString(), scenarios_.toStdString()}) {
        sandbox.setEnvironment("ANTHROPIC_BASE_URL",
                               QByteArray::fromStdString(service_.base_url()));
        sandbox.setEnvironment("ANTHROPIC_API_KEY", QByteArray("sk-test"));
        sandbox.setEnvironment("CLAUDE_CODE_MAX_RETRIES", QByteArray("0"));
        sandbox.setEnvironment("DISABLE_AUTOUPDATER", QByteArray("1"));
        sandbox.setEnvironment("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", QByteArray("1"));
        sandbox_ = &sandbox;
    }

    // The pinned program that scripts/install-deps.sh installs.
    static QString program() { return QStringLiteral(LUMVANE_PINNED_CLAUDE); }
    static bool programInstalled() { return QFileInfo::exists(program()); }

    // Writes NAME.json into the scenario folder.
    void addScenario(const QString& name, const QByteArray& json) const {
        sandbox_->writeFile(scenarios_ + u'/' + name + QStringLiteral(".json"), json);
    }

    const QString& scenarioFolder() const { return scenarios_; }
    // The requests the fake served, one JSON value per line.
    const QString& logPath() const { return log_; }
    std::string baseUrl() const { return service_.base_url(); }

  private:
    QString scenarios_;
    QString log_;
    lumvane::testing::FakeService service_;
    Sandbox* sandbox_ = nullptr;
};

// A chat's items without its turn summaries: the engine adds one after a turn that took 5 s or
// more, which any turn may take on a busy machine.
inline QList<ChatItem> withoutTurnSummaries(QList<ChatItem> items) {
    items.removeIf([](const ChatItem& item) { return item.kind == ChatItem::Kind::TurnSummary; });
    return items;
}

}  // namespace lumvane::app::testing
