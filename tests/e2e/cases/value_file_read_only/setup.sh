chmod 444 v1.csv
