// SPDX-License-Identifier: GPL-3.0-or-later
// The page's class mode: a list store whose ticket, hand-in and list go through the class
// server by way of web/klas.js. Only when the page has a class code.
#pragma once
#include "game/game_record.hpp"
#include "game/list_store.hpp"

namespace web {

// Whether the page plays for a class.
bool klas_active();

class web_klas_store : public list_store {
public:
    explicit web_klas_store(recording_machine& recorder) : recorder_(recorder) {}

    game_start begin_game() override;
    list_answer enter(const game_result& result) override;
    high_score_list current_list() override;

private:
    recording_machine& recorder_;
    high_score_list known_{};  // the class's list as last seen
};

}  // namespace web
