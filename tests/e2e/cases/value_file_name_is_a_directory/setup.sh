mkdir v2.csv
