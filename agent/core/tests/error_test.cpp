/*
 * Pins the texts and codes callers see in errors: the wire name of each code, the display and
 * debug forms, and the messages built from I/O and database failures.
 */
#include <gtest/gtest.h>

#include "core/error.h"

using namespace lumvane::core;

TEST(Error, WireNamesInOrdinalOrder) {
    const char* expected[] = {
        "GIT_NOT_FOUND",  "NOT_A_REPOSITORY", "NOT_FOUND",      "INVALID_PARAMS",
        "GIT_FAILED",     "AUTH_FAILED",      "NETWORK_FAILED", "CONFLICT",
        "DIRTY_WORKTREE", "NO_UPSTREAM",      "REMOTE_EXISTS",  "REPO_BUSY",
        "STALE_PREVIEW",  "CANCELLED",        "TIMEOUT",        "AI_NOT_CONFIGURED",
        "AI_FAILED",      "CLAUDE_NOT_FOUND", "INTERNAL"};
    // Entry i is compared with the code whose value is i, so moving or inserting a code shifts the
    // later names and fails here: REPO_BUSY, for one, must stay at 11.
    for (int i = 0; i < kErrorCodeCount; ++i) {
        EXPECT_EQ(wire_name(static_cast<ErrorCode>(i)), expected[i]);
    }
    EXPECT_EQ(lumvane::base::json(ErrorCode::RepoBusy), "REPO_BUSY");
}

TEST(Error, DisplayDebugAndConversions) {
    Error e = Error::make(ErrorCode::NotARepository, "La carpeta no es un repositorio Git.");
    EXPECT_EQ(e.display(), "NotARepository: La carpeta no es un repositorio Git.");
    EXPECT_FALSE(e.detail);
    Error d = Error::make(ErrorCode::GitFailed, "m").with_detail("d\"x");
    // The debug form escapes the quote inside the detail, so d"x is shown as d\"x.
    EXPECT_EQ(d.debug(), "Error { code: GitFailed, message: \"m\", detail: Some(\"d\\\"x\") }");
    // git's own words may hold bytes that are not UTF-8: mended, never thrown.
    Error raw = Error::make(ErrorCode::GitFailed, "m").with_detail("ruta \xff");
    // The lone byte 0xFF becomes U+FFFD, which is the three bytes EF BF BD in UTF-8.
    EXPECT_EQ(raw.debug(),
              "Error { code: GitFailed, message: \"m\", detail: Some(\"ruta \xEF\xBF\xBD\") }");
    Error io = Error::io(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_EQ(io.code, ErrorCode::Internal);
    EXPECT_EQ(io.message, "Error de entrada/salida: No such file or directory");
    EXPECT_EQ(Error::database("x").message, "Error de base de datos: x");
}
