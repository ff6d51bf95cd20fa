zelvo_add_test(test_exchange_loaders SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_price_loader.cpp
               LIBS zelvo_exchange zelvo_test_support)
