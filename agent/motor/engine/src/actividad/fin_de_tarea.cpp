// Searches command text for a git push, git merge, gh pr merge or gh issue close that opens the
// text or follows a ;, &, | or line break. FIN() compiles the pattern on its first call and hands
// out that one object from then on.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/actividad/fin_de_tarea.h"

#include <pcre2.h>

#include <memory>

namespace engine::actividad::fin_de_tarea {

namespace {

// UTF and UCP: `\s` takes every Unicode space and `\b` Unicode word letters.
constexpr std::string_view kPatron =
    R"((^|[;&|\n]\s*)(git\s+push|git\s+merge|gh\s+pr\s+merge|gh\s+issue\s+close)\b)";

class Pcre2 final : public Patron {
  public:
    Pcre2() {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kPatron.data()), kPatron.size(),
                                  PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr));
    }

    bool buscar(std::string_view text) const override {
        // The pointer stays null when the pattern did not compile; each search then answers no
        // instead of throwing.
        if (!code_) return false;
        // Match data per search: the compiled pattern is shared by threads.
        std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> datos(
            pcre2_match_data_create_from_pattern(code_.get(), nullptr), &pcre2_match_data_free);
        if (!datos) return false;
        int r = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                            0, datos.get(), nullptr);
        // No match and errors, such as text that is not valid UTF-8, are both negative and count
        // as no.
        return r >= 0;
    }

  private:
    struct Liberar {
        void operator()(pcre2_code* c) const { pcre2_code_free(c); }
    };
    std::unique_ptr<pcre2_code, Liberar> code_;
};

}  // namespace

const Patron& FIN() {
    static const Pcre2 patron;
    return patron;
}

}  // namespace engine::actividad::fin_de_tarea
