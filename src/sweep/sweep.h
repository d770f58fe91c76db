// sweep.h: the vector sweep down the rows: it plans once, then hands each row, pair or triple of rows to its walk.
//
// Run-time facts (the shape of the groups, a row's role in the vertical
// pass) become template arguments here, through withFlags and withConstant, so
// that each walk is compiled for exactly its case. Expects what
// sweep_impl.h lists, every other header of the sweep before it, and
// V the widest vector type of the build.


// Calls f with std::true_type or std::false_type for each flag, in order.
template <typename F>
TESSIK32_INLINE void withFlags(F &&f) {
  f();
}
template <typename F, typename... Flags>
TESSIK32_INLINE void withFlags(F &&f, bool flag, Flags... flags) {
  if (flag) {
    withFlags([&](auto... rest) TESSIK32_INLINE_LAMBDA { f(std::true_type{}, rest...); }, flags...);
  } else {
    withFlags([&](auto... rest) TESSIK32_INLINE_LAMBDA { f(std::false_type{}, rest...); }, flags...);
  }
}

// One row, through the walk of the plan's shape.
template <GroupShape kShape, bool kVerticalPairs, typename Flags>
void shrinkRowOfShape(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
                      LaneDivisor vertical) {
  if constexpr (kShape == GroupShape::GroupsOfTwo) {
    shrinkRowTwos<V, kVerticalPairs, Flags>(job, tables, rowIndex, role, vertical);
  } else if constexpr (kShape == GroupShape::UpToTwo) {
    shrinkRowOnesAndTwos<V, kVerticalPairs, Flags>(job, tables, rowIndex, role, vertical);
  } else if constexpr (kShape == GroupShape::UpToFour) {
    shrinkRowThrees<V, Flags>(job, tables, rowIndex, role, vertical);
  } else {
    shrinkRowWide<V, Flags>(job, tables, rowIndex, role, vertical);
  }
}

// One row, whatever its role, with the flags fixed where that pays (RowFlags).
// Rows of vertical groups of two are the pair walk's where the shape averages
// bytes; only a row that is a group of its own reaches here then.
template <GroupShape kShape>
void shrinkRowAs(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role) {
  const LaneDivisor vertical = verticalDivisor(tables, role);
  if constexpr (kShape == GroupShape::Any) {
    withFlags(
        [&](auto opens, auto closes) {
          using Flags = RowFlags<fixed(decltype(opens)::value), fixed(decltype(closes)::value), Flag::AtRunTime>;
          shrinkRowWide<V, Flags>(job, tables, rowIndex, role, vertical);
        },
        role.opens, role.closes);
  } else if (averagesBytes(kShape) && tables.verticalPairs && role.opens && role.closes) {
    withFlags(
        [&](auto keeps) {
          using Flags = RowFlags<Flag::Yes, Flag::Yes, fixed(decltype(keeps)::value)>;
          shrinkRowOfShape<kShape, averagesBytes(kShape), Flags>(job, tables, rowIndex, role, vertical);
        },
        role.keepsAverages);
  } else {
    shrinkRowOfShape<kShape, false, RuntimeFlags>(job, tables, rowIndex, role, vertical);
  }
}

// A vertical group of exactly three rows from `row`, when the groups along
// the rows come in blocks of threes, walked together over the block groups;
// every row then finishes on its own through the column sums. Looks ahead on
// a copy of the walk, and moves the walk itself on only when it takes the
// rows; says whether it did.
bool shrinkRowsThree(const Job &job, const VectorTables &tables, VerticalWalk &walk, std::uint32_t row,
                     const RowRole &role) {
  if (!role.opens || role.closes || row + 2 >= job.height) return false;
  VerticalWalk ahead(walk);
  const RowRole middle = ahead.next(row + 1);
  if (middle.closes) return false;
  const RowRole last = ahead.next(row + 2);
  if (!last.closes) return false;
  walk.next(row + 1);
  walk.next(row + 2);
  // The walk asks for lines up to kReadAheadBytes past the third row's end;
  // they are kept inside the buffer, so only the last rows of a bitmap (or
  // rows narrower than that) ask for the lines they are reading instead.
  const auto rowBytes = static_cast<std::uint64_t>(job.width) * kPixelBytes;
  const bool aheadInside =
      (static_cast<std::uint64_t>(row) + 3) * rowBytes + kReadAheadBytes <= static_cast<std::uint64_t>(job.height) * rowBytes;
  const std::size_t readAhead = aheadInside ? kReadAheadBytes : 0;
  const int keptRows = (role.keepsAverages ? 1 : 0) + (middle.keepsAverages ? 1 : 0) + (last.keepsAverages ? 1 : 0);
  std::size_t column = 0;
  std::size_t start = 0;
  withConstant<int, 0, 1, 2, 3>(keptRows, [&](auto kept) TESSIK32_INLINE_LAMBDA {
    shrinkRowTriple<V, decltype(kept)::value>(job, tables, row, last.outputRow, readAhead, column, start);
  });
  finishRow(job, tables, row, role, column, start);
  finishRow(job, tables, row + 1, middle, column, start);
  finishRow(job, tables, row + 2, last, column, start);
  return true;
}

template <GroupShape kShape>
void sweepRows(const Job &job, const VectorTables &tables) {
  constexpr bool kByteShape = averagesBytes(kShape);
  // Rows that open a vertical group of two are taken together with the next
  // when the groups along the rows average bytes.
  const bool rowPairs = kByteShape && tables.verticalPairs;
  // And vertical groups of three rows are taken together when the groups
  // along the rows come in blocks of threes.
  const bool rowTriples = kShape == GroupShape::UpToFour && tables.blockGroups != 0;
  VerticalWalk walk(job);
  for (std::uint32_t row = 0; row < job.height; ++row) {
    const RowRole role = walk.next(row);
    if (kByteShape && rowPairs && !role.closes) {
      // With groups of at most two rows, a row that does not close its group
      // opens one that the next row closes.
      const RowRole next = walk.next(row + 1);
      withFlags(
          [&](auto keepsFirst, auto keepsSecond) {
            shrinkRowPair<V, kShape, decltype(keepsFirst)::value, decltype(keepsSecond)::value>(job, tables, row,
                                                                                                next.outputRow);
          },
          role.keepsAverages, next.keepsAverages);
      if (!tables.tailIsOnePixel()) {
        finishRow(job, tables, row, role, tables.vectorGroups, 0);
        finishRow(job, tables, row + 1, next, tables.vectorGroups, 0);
      }
      ++row;
      continue;
    }
    if (rowTriples && shrinkRowsThree(job, tables, walk, row, role)) {
      row += 2;
      continue;
    }
    shrinkRowAs<kShape>(job, tables, row, role);
  }
}

// The whole vector sweep of one call: the scratch block, the plan, the rows.
bool sweep(const Job &job) {
  void *block = tessik32::allocateZeroed(job.newWidth, kTableBytesPerColumn);
  if (block == nullptr) {
    return false;
  }
  const VectorTables tables = planSweep(job, block);
  withConstant<GroupShape, GroupShape::GroupsOfTwo, GroupShape::UpToTwo, GroupShape::UpToFour, GroupShape::Any>(
      tables.shape, [&](auto shape) { sweepRows<decltype(shape)::value>(job, tables); });
  V::clearUpperHalves();
  tessik32::release(block);
  return true;
}
