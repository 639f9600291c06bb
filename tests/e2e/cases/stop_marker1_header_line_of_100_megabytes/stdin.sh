head -c 100000000 /dev/zero | tr "\\000" a
printf "\\n"
