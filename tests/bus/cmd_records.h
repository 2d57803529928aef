// Builders of CMD load-module records for the tests of the readers that
// take them.
#pragma once

#include <algorithm>
#include <vector>

namespace cmd_records {

using Bytes = std::vector<unsigned char>;

// A type byte, a length byte and the body.
inline Bytes record(int type, const Bytes& body)
{
    Bytes r(body.size() + 2);
    r[0] = static_cast<unsigned char>(type);
    r[1] = static_cast<unsigned char>(body.size() & 0xFF);
    std::copy(body.begin(), body.end(), r.begin() + 2);
    return r;
}

inline Bytes load_block(int address, const Bytes& data)
{
    Bytes body{static_cast<unsigned char>(address & 0xFF),
               static_cast<unsigned char>(address >> 8)};
    body.insert(body.end(), data.begin(), data.end());
    return record(0x01, body);
}

inline Bytes transfer(int address)
{
    return record(0x02, {static_cast<unsigned char>(address & 0xFF),
                         static_cast<unsigned char>(address >> 8)});
}

}  // namespace cmd_records
