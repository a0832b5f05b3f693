echo "demo not yet"
