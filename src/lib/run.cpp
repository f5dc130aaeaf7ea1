// placeholder until the run function lands
