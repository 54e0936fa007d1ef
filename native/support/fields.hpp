// The fields of the element and geodetic series, declared once, in their one
// order: the stored series of COEEphemeris and GeoStateEphemeris, the
// fields of COE_dt and GeoState_dt (astrovelkin.datamodel builds the two
// dtypes from these lists, which _platform exports) and the values the
// records keep. Every other list of them is derived from these.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace astrovelkin::support {

inline constexpr std::array<const char *, 7> kElementFields = {"ecc", "sma", "inc", "raa", "arp", "tra", "slr"};
inline constexpr std::array<const char *, 6> kGeodeticFields = {"lon", "lat", "alt", "lon_dot", "lat_dot", "alt_dot"};

// The position of `name` in `fields`; a name that is not there does not
// compile.
template <std::size_t N>
consteval std::size_t field_index(const std::array<const char *, N> &fields, std::string_view name) {
    for (std::size_t k = 0; k < N; ++k)
        if (std::string_view(fields[k]) == name) return k;
    throw "not a field";
}

// The names `first` followed by those of `fields`: a member list of the
// override checks ("to_numpy" and the stored series, say).
template <std::size_t N>
std::vector<const char *> with_fields(std::initializer_list<const char *> first,
                                      const std::array<const char *, N> &fields) {
    std::vector<const char *> names(first);
    names.insert(names.end(), fields.begin(), fields.end());
    return names;
}

}  // namespace astrovelkin::support
