# Embedded binary resources (fonts) are added here once they exist.
