#pragma once
// A record's field table: each member named once with the key it has outside the program, so
// that one table drives whatever reads or writes the record by key.
//
//   struct Args {
//       std::string url;
//       std::optional<std::uint64_t> limit;
//       static constexpr auto fields() {
//           return std::tuple{Field{"url", &Args::url}, Field{"limit", &Args::limit}};
//       }
//   };
#include <optional>
#include <string_view>
#include <type_traits>

namespace tessaloom {

template <class Record, class Member>
struct Field {
    std::string_view key;
    Member Record::*member;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

}  // namespace tessaloom
