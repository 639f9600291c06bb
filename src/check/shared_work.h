// Work shared out among the usable cores: `count` pieces, each done once by `work(piece)`, the
// calling thread taking pieces as well. Pieces are handed out in order, one at a time, to
// whichever thread is free. A thread the system refuses is simply not there. What a piece throws
// is rethrown once every piece is done: that of the first piece to throw.
#pragma once

#include <cstddef>
#include <functional>

#include "check/table_output.h"

namespace gridexposure::check {

void share_out(std::size_t count, const std::function<void(std::size_t piece)>& work);

// Writes `count` pieces to `table` in their order, each made by `make(piece, rows)` into rows of
// its own on the usable cores, a round of a few pieces per thread at a time, so that the memory
// held is a round's. Without a table, the pieces are made all the same, their rows dropped.
void write_in_order(std::size_t count, TableOutput* table,
                    const std::function<void(std::size_t piece, TableOutput& rows)>& make);

// The threads share_out works on, the calling one included: the usable cores, up to 14.
unsigned sharing_threads();

}  // namespace gridexposure::check
