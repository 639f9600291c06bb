ln -s /dev/full v3.csv
