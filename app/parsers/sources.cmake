target_sources(App PRIVATE
)
