ln -s /dev/full v1.csv
