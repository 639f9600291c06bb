mkdir periods
