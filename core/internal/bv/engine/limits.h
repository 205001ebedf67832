// Every limit of the engine, in one place: the checks, their messages and the
// tools all read them from here.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bv {

// Identifiers: role ids, contexts and actions.
inline constexpr std::size_t kMaxIdentifierBytes = 64;
// The configuration.
inline constexpr std::size_t kMaxRoles = 32;
inline constexpr std::size_t kMaxContexts = 64;
inline constexpr std::size_t kMaxActionsPerRole = 32;
inline constexpr std::size_t kMaxCells = 4096;
// A running engine.
inline constexpr std::size_t kMaxPending = 1024;
inline constexpr std::uint64_t kMaxEncounterDecisions = 4096;
inline constexpr std::uint64_t kMaxEncounter = 1000000000ULL;
inline constexpr std::uint32_t kMaxAgeSteps = 100;
// The largest seed, decision id and sample count a JavaScript host keeps exactly.
inline constexpr std::uint64_t kMaxSafeInteger = 9007199254740991ULL;  // 2^53 - 1
// A request text.
inline constexpr std::uint64_t kRequestLimitBytes = 2097152;
// Rewards and scores lie in [kLowestScore, kHighestScore]: feedback refuses
// any other reward, commit keeps scores within, restore refuses any other.
inline constexpr double kLowestScore = -1.0;
inline constexpr double kHighestScore = 1.0;

// The decimal digits of N, for messages made when the program is compiled.
template <std::uint64_t N>
struct DecimalText {
  static constexpr std::size_t kSize = [] {
    std::size_t size = 1;
    for (std::uint64_t rest = N / 10; rest != 0; rest /= 10) ++size;
    return size;
  }();
  static constexpr std::array<char, kSize> kDigits = [] {
    std::array<char, kSize> digits{};
    std::uint64_t rest = N;
    for (std::size_t i = kSize; i-- > 0; rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
    return digits;
  }();
  static constexpr std::string_view kText{kDigits.data(), kSize};
};

// The pieces joined, when the program is compiled.
template <const std::string_view&... Pieces>
struct JoinedText {
  static constexpr std::size_t kSize = (Pieces.size() + ...);
  static constexpr std::array<char, kSize> kChars = [] {
    std::array<char, kSize> chars{};
    std::size_t at = 0;
    ((std::copy_n(Pieces.data(), Pieces.size(), chars.data() + at), at += Pieces.size()), ...);
    return chars;
  }();
  static constexpr std::string_view kText{kChars.data(), kSize};
};

namespace limit_text {
inline constexpr std::string_view kExpected = "expected 1..";
inline constexpr std::string_view kRoles = " roles";
inline constexpr std::string_view kContexts = " contexts";
inline constexpr std::string_view kActions = " actions per role";
inline constexpr std::string_view kExceeds = "configuration exceeds ";
inline constexpr std::string_view kCells = " cells";
inline constexpr std::string_view kIdentifier = " identifiers must contain 1..";
inline constexpr std::string_view kIdentifierBytes = " ASCII letters, digits, '_' or '-'";
inline constexpr std::string_view kRequestExceeds = "request exceeds ";
inline constexpr std::string_view kMiB = " MiB";
inline constexpr std::string_view kAgeSteps = "age steps must be in 1..";
}  // namespace limit_text

// The messages that name a limit.
inline constexpr std::string_view kRolesMessage =
    JoinedText<limit_text::kExpected, DecimalText<kMaxRoles>::kText, limit_text::kRoles>::kText;
inline constexpr std::string_view kContextsMessage =
    JoinedText<limit_text::kExpected, DecimalText<kMaxContexts>::kText, limit_text::kContexts>::kText;
inline constexpr std::string_view kActionsMessage =
    JoinedText<limit_text::kExpected, DecimalText<kMaxActionsPerRole>::kText, limit_text::kActions>::kText;
inline constexpr std::string_view kCellsMessage =
    JoinedText<limit_text::kExceeds, DecimalText<kMaxCells>::kText, limit_text::kCells>::kText;
// Follows the kind of identifier: "role identifiers must contain ...".
inline constexpr std::string_view kIdentifierRule =
    JoinedText<limit_text::kIdentifier, DecimalText<kMaxIdentifierBytes>::kText, limit_text::kIdentifierBytes>::kText;
inline constexpr std::string_view kAgeStepsMessage =
    JoinedText<limit_text::kAgeSteps, DecimalText<kMaxAgeSteps>::kText>::kText;
static_assert(kRequestLimitBytes % (1024 * 1024) == 0);
inline constexpr std::string_view kRequestSizeMessage =
    JoinedText<limit_text::kRequestExceeds, DecimalText<kRequestLimitBytes / (1024 * 1024)>::kText,
               limit_text::kMiB>::kText;

}  // namespace bv
