// placeholder until the application context lands
