#pragma once
// SHA-256 through libcrypto, which is opened at the first hash rather than
// linked: loading and initialising it would cost the engine's start-up more
// than a millisecond, and most sessions never hash anything.

#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumvane::core {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(std::string_view bytes);
    // The digest in hex. A library that cannot be loaded is the error "No se
    // pudo cargar la biblioteca de cifrado (libcrypto): …", never a digest.
    Result<std::string> hex();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lumvane::core
