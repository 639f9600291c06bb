if [ "$(id -u)" = 0 ]; then exit 77; fi  # root may write a read-only file
chmod 444 v1.csv
