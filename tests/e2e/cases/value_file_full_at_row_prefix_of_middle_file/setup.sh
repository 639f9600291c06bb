ln -s /dev/full v2.csv
