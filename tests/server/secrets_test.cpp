// SPDX-License-Identifier: GPL-3.0-or-later
// The teacher's key as it is kept: only a salted hash, which takes that key and no other.
#include <gtest/gtest.h>

#include "server/secrets.hpp"

namespace {

TEST(klasserver_secrets, a_key_matches_its_own_hash_only) {
    const std::string key = server::new_key();
    const std::string hash = server::hash_key(key);
    EXPECT_EQ(hash.find(key), std::string::npos);
    EXPECT_NE(server::hash_key(key), hash) << "each hash has a salt of its own";
    EXPECT_TRUE(server::key_matches(key, hash));
    std::string one_off = key;
    one_off.back() = one_off.back() == '0' ? '1' : '0';
    for (const std::string& wrong : {one_off, std::string(), key.substr(1), key + "0", server::new_key()})
        EXPECT_FALSE(server::key_matches(wrong, hash)) << wrong;
    for (const std::string& broken : {std::string(), std::string("plain"), hash.substr(0, hash.size() - 2),
                                      "pbkdf2-sha256$0$" + hash.substr(hash.find('$', 14) + 1)})
        EXPECT_FALSE(server::key_matches(key, broken)) << broken;
}

}  // namespace
