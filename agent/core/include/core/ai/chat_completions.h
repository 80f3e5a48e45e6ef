/*
 * Declares a Provider that takes its address, key, model and headers at construction and holds its
 * own HttpClient and time limit for the requests made through complete().
 */
#pragma once
// A client of any service speaking the OpenAI chat-completions protocol.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/ai/provider.h"
#include "core/http.h"

namespace lumvane::core::ai {

inline constexpr std::chrono::milliseconds kAiTimeLimit{90000};

class ChatCompletions : public Provider {
  public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    ChatCompletions(std::string base_url, std::string api_key, std::string model, Headers headers);

    Result<std::string> complete(const std::string& system, const std::string& user) override;

    // These accessors return references into the object, valid only while it lives.
    const std::string& base_url() const { return base_url_; }
    const std::string& model() const { return model_; }
    const Headers& headers() const { return headers_; }
    // Total limit of one request; shorter in tests.
    void set_time_limit(std::chrono::milliseconds limit) { time_limit_ = limit; }

  private:
    std::string base_url_;
    // Has no accessor, unlike the other constructor arguments.
    std::string api_key_;
    std::string model_;
    // A vector of pairs keeps the given order and allows repeated names.
    Headers headers_;
    HttpClient http_;
    std::chrono::milliseconds time_limit_ = kAiTimeLimit;
};

}  // namespace lumvane::core::ai
